/*
 * Keeps a set of handler numbers for each event name and writes the script that delivers an event
 * to the page. has_listeners only tests whether a name is present, so unlisten must drop a name
 * together with its last handler.
 */
#include "shell/events.h"

#include <fmt/format.h>

namespace shell {

void EventRegistry::listen(const std::string& event, std::int64_t handler) { listeners_[event].insert(handler); }

void EventRegistry::unlisten(const std::string& event, std::int64_t handler) {
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    it->second.erase(handler);
    if (it->second.empty()) listeners_.erase(it);
}

bool EventRegistry::has_listeners(const std::string& event) const { return listeners_.count(event) != 0; }

void EventRegistry::clear() { listeners_.clear(); }

namespace {

// A JSON string literal that is also a safe JavaScript string literal: the two line
// separators JSON allows raw are escaped as well.
std::string js_string(std::string_view text) {
    std::string json = platform::dump(platform::Json(std::string(text)));
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        // Each separator is three bytes in UTF-8; i skips two and the loop's own step the third.
        if (json.compare(i, 3, "\xE2\x80\xA8") == 0) {
            out += "\\u2028";
            i += 2;
        } else if (json.compare(i, 3, "\xE2\x80\xA9") == 0) {
            out += "\\u2029";
            i += 2;
        } else {
            out += json[i];
        }
    }
    return out;
}

}  // namespace

std::string event_script(std::string_view event, const platform::Json& payload) {
    // The payload is encoded twice: {"a":1} becomes the literal "{\"a\":1}", which JSON.parse
    // turns back into the object. Doubled braces are fmt's escape for single ones.
    return fmt::format("(function(d){{if(d&&d.dispatch)d.dispatch({},JSON.parse({}));}})(window.{});", js_string(event),
                       js_string(platform::dump(payload)), kDispatcher);
}

}  // namespace shell
