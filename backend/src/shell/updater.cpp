#include "shell/updater.h"

#include <fmt/format.h>

namespace shell {

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {}

bool Updater::can_verify() const { return !config_.pubkey.empty(); }

lib::Reply Updater::handle(std::string_view command) const {
    if (command != "check" && command != "download" && command != "install" && command != "download_and_install")
        return lib::Reply::not_found(fmt::format("plugin:updater|{}", command));
    if (!can_verify()) return lib::Reply::error("updates are disabled: no public key to verify them with");
    // Verified updates are not built: nothing in the program asks for one.
    return lib::Reply::error("updates are not supported by this build");
}

}  // namespace shell
