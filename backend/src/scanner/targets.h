#pragma once
// The fixed places under the home folder (and the applications folder) that a storage
// scan looks at, in the order the scan reports them.
#include <filesystem>
#include <string>
#include <vector>

namespace scanner {

struct ScanTarget {
    std::string category;  // becomes the items' `category`
    std::string name;  // becomes the items' `subcategory`
    std::filesystem::path path;
};

// The 23 rows for this home folder; nothing is checked for existence.
std::vector<ScanTarget> get_scan_targets(const std::filesystem::path& home);

}  // namespace scanner
