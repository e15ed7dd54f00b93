/*
 * Turns JSON values into compact text and reads outside text under size and nesting limits.
 * parse_bounded compares the byte count first, then has nesting_depth scan the raw characters, and
 * hands the text to the library's parser only when both pass. A refusal comes back as a value, not
 * an exception.
 */
#include "platform/json.h"

#include <fmt/format.h>

namespace platform {

std::string dump(const Json& value) {
    // Compact, UTF-8 unescaped; invalid bytes become U+FFFD instead of throwing.
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

namespace {

// The deepest nesting of arrays and objects in the text, brackets inside strings aside;
// stops counting once past `limit`.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and expose its brackets to the count.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            if (deepest > limit) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closer at depth 0 never gets here, where the unsigned count would wrap
            // round.
            --depth;
        }
    }
    return deepest;
}

}  // namespace

std::variant<Json, JsonRefusal> parse_bounded(std::string_view text, std::size_t extra_depth, std::size_t extra_bytes) {
    if (text.size() > kMaxJsonBytes + extra_bytes)
        return JsonRefusal{
            false, fmt::format("request too large: {} bytes, at most {} are accepted", text.size(), kMaxJsonBytes)};
    if (nesting_depth(text, kMaxJsonDepth + extra_depth) > kMaxJsonDepth + extra_depth)
        return JsonRefusal{
            false, fmt::format("request nested too deeply: more than {} levels of arrays and objects", kMaxJsonDepth)};
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        return JsonRefusal{true, e.what()};
    }
}

}  // namespace platform
