#pragma once
// The one way records become JSON: nlohmann's ordered_json keeps keys in the order the
// writer adds them (declaration order), and dump() writes compact UTF-8.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/json_fwd.h"

namespace platform {

// Compact text: raw UTF-8, invalid sequences replaced, non-finite doubles as null.
std::string dump(const Json& value);

template <class T>
Json optional_json(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

}  // namespace platform
