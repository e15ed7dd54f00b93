#pragma once
// The large-file finder: the 20 largest regular files of at least a given size under five
// folders of the home folder, with their kind and days since last access.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/json_fwd.h"

namespace largefiles {

struct LargeFile {
    std::string path;
    std::string name;
    std::uint64_t size_bytes = 0;
    std::uint64_t last_accessed_days = 0;
    std::string file_type;
};

void to_json(platform::Json& j, const LargeFile& v);

// The kind named by a file name's last extension, compared lower-cased.
std::string file_type_of(std::string_view name);

// minSizeMb in bytes; a count too large for 64 bits saturates instead of wrapping to a
// small threshold that would list every file.
std::uint64_t threshold_bytes(std::uint64_t min_size_mb);

// Never fails: what cannot be read is left out or counts as 0.
std::vector<LargeFile> find_large_files(std::uint64_t min_size_mb);

}  // namespace largefiles
