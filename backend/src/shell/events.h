#pragma once
// Events to the page: which events the page listens for, and the script that hands one
// to the page's dispatcher.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace shell {

// The page's bridge registers each listener here ("plugin:event|listen"); an event goes
// to the page only while at least one listener for its name is registered.
class EventRegistry {
public:
    void listen(const std::string& event, std::int64_t handler);
    void unlisten(const std::string& event, std::int64_t handler);
    bool has_listeners(const std::string& event) const;
    // A new page starts with no listeners.
    void clear();

private:
    std::map<std::string, std::set<std::int64_t>> listeners_;
};

// The name of the dispatcher object the page's bridge installs on window.
inline constexpr std::string_view kDispatcher = "__VELTRANE_IPC__";

// The script that calls the page's dispatcher with the event. The name and the payload
// travel as JSON string literals that the page parses; nothing is pasted in raw.
std::string event_script(std::string_view event, const platform::Json& payload);

}  // namespace shell
