#pragma once
// The start-up inspector: the launch agents of the user and of the computer, listed by the
// names of their property-list files (no file is opened).
#include <string>
#include <vector>

#include "platform/json_fwd.h"

namespace startup {

struct StartupItem {
    std::string name;
    std::string path;
    std::string item_type = "LaunchAgent";
    bool enabled = true;
    bool necessary = false;
    std::string reason;
};

void to_json(platform::Json& j, const StartupItem& v);

// The user's Library/LaunchAgents (relative to the working folder without a home), then
// LaunchAgents of the platform's Library root; third-party items first, each group in
// folder and listing order. Never fails: a missing folder adds nothing.
std::vector<StartupItem> get_startup_items();

}  // namespace startup
