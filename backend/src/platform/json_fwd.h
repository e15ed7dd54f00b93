#pragma once
// The JSON value type by name only: record headers declare their to_json with it and
// leave the full reader and writer (platform/json.h) to the files that build values.
#include <nlohmann/json_fwd.hpp>

namespace platform {

using Json = nlohmann::ordered_json;

}  // namespace platform
