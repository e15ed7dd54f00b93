#pragma once
// The application context: the configuration, the embedded front end and the icons, built
// once at start-up on a thread of its own and owned by the shell from then on.
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/config.h"
#include "shell/embedded_files.h"

namespace shell {

struct AppContext {
    const AppConfig* config = nullptr;
    FileTable embedded_files;
    std::string_view window_icon;  // PNG, 32 x 32 RGBA
    std::string_view status_item_icon;  // PNG, 512 x 512 RGBA
};

AppContext build_app_context(FileTable embedded_files);

// Why the context could not be had; start-up writes it and ends with status 101.
struct ContextFailure {
    std::string report;  // what goes to standard error, one line or two
};

inline constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;
inline constexpr const char* kContextThreadName = "gen-app-context";

// Runs the builder on a thread with an 8 MiB stack and waits for it.
std::variant<AppContext, ContextFailure> build_context_on_thread(
    FileTable embedded_files, const std::function<AppContext(FileTable)>& builder = build_app_context);

}  // namespace shell
