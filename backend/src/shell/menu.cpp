/*
 * Supplies the status menu's entries and turns a chosen id into calls on AppControl; an unknown id
 * does nothing.
 */
#include "shell/menu.h"

namespace shell {

const std::vector<MenuItem>& status_menu_items() {
    static const std::vector<MenuItem> items = {
        {"show", "Show Veltrane"},
        {"scan", "Quick Scan"},
        {"quit", "Quit"},
    };
    return items;
}

void on_menu_event(AppControl& app, std::string_view id) {
    if (id == "show" || id == "scan") {
        WindowControl* window = app.window("main");
        // Without the window a scan is dropped too, since its event is sent further down.
        if (!window) return;
        (void)window->show();
        (void)window->focus();
        if (id == "scan") (void)app.send_event("trigger-scan", nullptr);
    } else if (id == "quit") {
        app.exit(0);
    }
}

}  // namespace shell
