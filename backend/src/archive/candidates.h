#pragma once
// Old software projects under the home folder that could be archived.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json_fwd.h"

namespace archive {

struct ArchiveRecommendation {
    std::string path;
    std::string name;
    std::uint64_t size_bytes = 0;
    std::uint64_t last_opened_days = 0;
    std::string project_type;
    std::string status;
};

void to_json(platform::Json& j, const ArchiveRecommendation& v);

// The type name of the first marker row that one of the names matches; empty when none.
std::string project_type(const std::vector<std::string>& names);
// The status text for an age in whole seconds (at least 90 days).
const char* status_for_age(std::uint64_t seconds);

// Projects idle for at least 90 days and larger than 50,000,000 bytes, largest first.
std::vector<ArchiveRecommendation> find_archive_candidates();

}  // namespace archive
