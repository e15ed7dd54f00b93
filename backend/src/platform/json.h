#pragma once
// The one way records become JSON: nlohmann's ordered_json keeps keys in the order the
// writer adds them (declaration order), and dump() writes compact UTF-8.
#include <nlohmann/json.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/json_fwd.h"

namespace platform {

// Compact text: raw UTF-8, invalid sequences replaced, non-finite doubles as null.
std::string dump(const Json& value);

// Limits on JSON text from outside (command requests from the page or the command line):
// far above any real request, and low enough that copying, writing or freeing the value,
// all of which recurse, stays well inside the stack.
inline constexpr std::size_t kMaxJsonDepth = 256;
inline constexpr std::size_t kMaxJsonBytes = 4 * 1024 * 1024;

// Why a text was not read: not JSON at all, or past one of the limits (the error reply).
struct JsonRefusal {
    bool malformed = false;
    std::string text;
};

// Reads JSON text from outside. The size and the nesting depth (arrays and objects inside
// one another) are checked on the bytes before anything is built; `extra_depth` and
// `extra_bytes` allow for an envelope around the arguments.
std::variant<Json, JsonRefusal> parse_bounded(std::string_view text, std::size_t extra_depth = 0,
                                              std::size_t extra_bytes = 0);

// A record's object built field by field in the order given, without looking each key up:
// the keys of a record are distinct, and an ordered object finds a key by a linear search,
// which for a record of thirty fields costs more than writing it out.
class JsonFields {
public:
    explicit JsonFields(std::size_t count) { fields_.reserve(count); }
    template <class T>
    JsonFields& add(const char* key, T&& value) {
        static_cast<Json::object_t::Container&>(fields_).emplace_back(key, Json(std::forward<T>(value)));
        return *this;
    }
    Json done() { return Json(std::move(fields_)); }

private:
    Json::object_t fields_;
};

template <class T>
Json optional_json(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

}  // namespace platform
