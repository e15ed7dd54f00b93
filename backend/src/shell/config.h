#pragma once
// The application's compiled-in configuration: identity, the one window, the declared
// status item and the updater's settings. Nothing here is read from a file at run time.
#include <string>
#include <vector>

namespace shell {

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string executable;
    std::string tag_line;
    std::string description;
};

struct WindowConfig {
    std::string label;
    std::string title;
    std::string start_page;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

// The status item the configuration declares: no menu, nothing reacts to it.
struct StatusItemConfig {
    std::string id;
    std::string icon_path;  // relative to the back-end folder
    bool icon_as_template = true;
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;
};

struct AppConfig {
    Identity identity;
    WindowConfig window;
    StatusItemConfig status_item;
    UpdaterConfig updater;
};

const AppConfig& app_config();

}  // namespace shell
