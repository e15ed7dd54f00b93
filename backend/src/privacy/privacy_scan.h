#pragma once
// Privacy traces: six fixed places under the home folder where macOS and two browsers keep
// records of what the user did, each with its size and a risk level. Read only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json_fwd.h"

namespace privacy {

struct PrivacyItem {
    std::string category;
    std::string app;
    std::string description;
    std::uint64_t size_bytes = 0;
    std::string path;
    std::string risk_level;
};

void to_json(platform::Json& j, const PrivacyItem& v);

// The places that exist, largest first.
std::vector<PrivacyItem> scan_privacy();

}  // namespace privacy
