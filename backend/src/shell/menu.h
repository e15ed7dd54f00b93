#pragma once
// The status item's menu and what each of its items does.
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace shell {

struct MenuItem {
    std::string id;
    std::string text;
};

// show, scan, quit, in this order; each enabled, without a shortcut.
const std::vector<MenuItem>& status_menu_items();

// What the menu handler needs of the running application.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual bool show() = 0;
    virtual bool focus() = 0;
};

class AppControl {
public:
    virtual ~AppControl() = default;
    // The window with this label, or null.
    virtual WindowControl* window(std::string_view label) = 0;
    // Sends the event to every listener; false when it could not be sent.
    virtual bool send_event(const std::string& event, const platform::Json& payload) = 0;
    virtual void exit(int code) = 0;
};

// The status item's menu handler. Failures of the window operations and of the send are
// dropped and the next step still runs.
void on_menu_event(AppControl& app, std::string_view id);

}  // namespace shell
