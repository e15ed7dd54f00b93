#pragma once
// The application updater: registered with its configured endpoint and public key, called
// by nothing. Without a public key no update can be verified, so it fetches and installs
// nothing.
#include <string_view>

#include "lib/commands.h"
#include "shell/config.h"

namespace shell {

class Updater {
public:
    explicit Updater(UpdaterConfig config);
    const UpdaterConfig& config() const { return config_; }
    // True only with a public key to check downloads against.
    bool can_verify() const;
    // "check", "download", "install", "download_and_install".
    lib::Reply handle(std::string_view command) const;

private:
    UpdaterConfig config_;
};

}  // namespace shell
