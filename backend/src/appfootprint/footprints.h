#pragma once
// Per-application disk footprint: each bundle directly inside /Applications plus the
// entries of four Library folders of the home folder whose names contain the app's name.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fwd.h"

namespace appfootprint {

struct AppLocation {
    std::string path;
    std::uint64_t size_bytes = 0;
    std::string category;
};

struct AppFootprint {
    std::string name;
    std::uint64_t app_size = 0;
    std::uint64_t caches_size = 0;
    std::uint64_t support_size = 0;
    std::uint64_t logs_size = 0;
    std::uint64_t containers_size = 0;
    std::uint64_t other_size = 0;
    std::uint64_t total_size = 0;
    std::vector<AppLocation> locations;
};

void to_json(platform::Json& j, const AppLocation& v);
void to_json(platform::Json& j, const AppFootprint& v);

// True when one of the "."-separated pieces of `folder_key` contains `app_key`; both
// already lower-cased.
bool matches_bundle_id(std::string_view folder_key, std::string_view app_key);

// Bytes in the regular files at most 20 levels below `path`.
std::uint64_t dir_size(const std::filesystem::path& path);

// The applications whose footprint exceeds 10^8 bytes, largest first.
std::vector<AppFootprint> analyze_footprints();

}  // namespace appfootprint
