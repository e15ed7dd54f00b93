#pragma once
// The duplicate-file finder: files of 1 MiB or more under Desktop, Documents and Downloads
// that share size and first bytes, confirmed byte for byte before they are reported.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fwd.h"

namespace duplicates {

struct DuplicateGroup {
    std::string hash;
    std::string file_name;
    std::uint64_t size_bytes = 0;
    std::uint32_t count = 0;
    std::uint64_t total_wasted = 0;
    std::vector<std::string> paths;
};

void to_json(platform::Json& j, const DuplicateGroup& v);

// The group's label: up to the first eight bytes of the prefix as one big-endian number in
// lower-case hex without leading zeros; "0" for an empty prefix.
std::string hash_text(std::string_view prefix);

// Never fails: what cannot be read is left out.
std::vector<DuplicateGroup> find_duplicates();

}  // namespace duplicates
