#pragma once
// The small files of a target's top level, gathered by extension into group items that
// carry fixed texts instead of the advisor's verdict.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "scanner/records.h"

namespace scanner {

struct LooseFile {
    std::filesystem::path path;
    std::uint64_t size = 0;
};

// Lower-cased extension of a file name, or "other" when it has none.
std::string loose_file_key(const std::filesystem::path& file_name);

// One item per extension group of at least 5 MiB, groups in order of their first file.
std::vector<ScannedItem> group_loose_files(const std::vector<LooseFile>& files, const std::filesystem::path& target,
                                           const std::string& category, const std::string& target_name);

}  // namespace scanner
