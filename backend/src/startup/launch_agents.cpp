/*
 * Turns the ".plist" names in two LaunchAgents folders into start-up items. get_startup_items
 * calls list_folder once for each folder, both filling one list, and then sorts it. Type and
 * enabled state keep the defaults of StartupItem, since nothing here looks at the agent itself.
 */
#include "platform/json.h"
#include "startup/launch_agents.h"

#include <algorithm>
#include <filesystem>

#include "platform/folders.h"
#include "platform/text.h"

namespace startup {

namespace fs = std::filesystem;

void to_json(platform::Json& j, const StartupItem& v) {
    j = platform::Json::object();
    j["name"] = v.name;
    j["path"] = v.path;
    j["item_type"] = v.item_type;
    j["enabled"] = v.enabled;
    j["necessary"] = v.necessary;
    j["reason"] = v.reason;
}

namespace {

struct AgentFolder {
    fs::path path;
    const char* apple_mark;  // a name holding it is an Apple service
    const char* other_reason;
};

void list_folder(const AgentFolder& folder, std::vector<StartupItem>& items) {
    constexpr std::string_view kSuffix = ".plist";
    std::error_code ec;
    // The error-code forms keep a missing or unreadable folder from throwing. An error during the
    // walk ends it, and the items already added stay.
    for (fs::directory_iterator it(folder.path, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = platform::path_text(it->path().filename());
        if (!file.ends_with(kSuffix)) continue;
        StartupItem item;
        item.name = file;
        // Removes every ".plist", not only the last: "a.plist.plist" becomes "a". The search goes
        // on from the same place because erasing moves the following text there.
        for (auto at = item.name.find(kSuffix); at != std::string::npos; at = item.name.find(kSuffix, at))
            item.name.erase(at, kSuffix.size());
        item.path = platform::path_text(it->path());
        // The mark may stand anywhere in the name, and case counts. Each folder brings its own
        // mark.
        item.necessary = item.name.find(folder.apple_mark) != std::string::npos;
        item.reason = item.necessary ? "Apple system service" : folder.other_reason;
        items.push_back(std::move(item));
    }
}

}  // namespace

std::vector<StartupItem> get_startup_items() {
    const fs::path home_agents = platform::home_dir() ? *platform::home_dir() / "Library" / "LaunchAgents"
                                                      : fs::path("Library") / "LaunchAgents";
    std::vector<StartupItem> items;
    list_folder({home_agents, "apple", "Third-party background service"}, items);
    list_folder({platform::roots().library / "LaunchAgents", "com.apple", "Third-party startup item — may slow boot"},
                items);
    // The comparison sees only `necessary`, so an unstable sort could mix up the items within each
    // group.
    std::stable_sort(items.begin(), items.end(),
                     [](const StartupItem& a, const StartupItem& b) { return !a.necessary && b.necessary; });
    return items;
}

}  // namespace startup
