#pragma once
// Applications directly inside /Applications that have not been opened for a given number
// of days (judged by the bundle's last access time), with their size. Read only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json_fwd.h"

namespace oldapps {

struct OldApp {
    std::string name;
    std::string path;
    std::uint64_t size_bytes = 0;
    std::uint64_t last_opened_days = 0;
    std::string recommendation;
};

void to_json(platform::Json& j, const OldApp& v);

// The recommendation text for an application idle for `days` days.
const char* recommendation_for(std::uint64_t days);

// Every ".app" entry idle for at least `days_threshold` days, largest first.
std::vector<OldApp> find_old_apps(std::uint64_t days_threshold);

}  // namespace oldapps
