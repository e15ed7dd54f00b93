#pragma once
// Scanning one target folder: its top-level folders and large files become items.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scanner/records.h"
#include "scanner/system_state.h"

namespace scanner {

struct DirScanResult {
    std::uint64_t total_size = 0;
    std::uint64_t file_count = 0;
    std::optional<std::uint64_t> days_since_modified;
    std::vector<std::pair<std::string, std::uint64_t>> largest_files;  // name, size; at most 5
    bool has_git = false;
    bool git_dirty = false;
    // The folder's access age as the walk found it, read before anything opened the folder
    // (the inner value absent when unreadable). Unset in a result that no walk made; the
    // advisor then reads the age itself.
    std::optional<std::optional<std::uint64_t>> access_age;
};

std::vector<ScannedItem> scan_directory(const std::filesystem::path& target, const std::string& category,
                                        const std::string& name, const SystemState& state);
DirScanResult walk_directory_once(const std::filesystem::path& folder);
std::optional<std::uint64_t> days_since_access(const std::filesystem::path& path);

}  // namespace scanner
