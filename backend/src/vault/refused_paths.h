#pragma once
// Paths that a move into the vault must never take: the root, the home folder, the
// vault's own folders and everything inside or above them, and the folders the storage
// scan looks at (a loose-file group of the scan carries its whole folder's path).
#include <filesystem>
#include <string>
#include <vector>

namespace vault {

// The folders the storage scan looks at, for the given home folder.
std::vector<std::filesystem::path> scan_target_folders(const std::filesystem::path& home);

// The path as a move would take it: its parent folder resolved, the last component kept
// as it is (a link is moved itself, not what it points to).
std::filesystem::path move_form(const std::string& path);

// Whether `path` contains, or lies inside, ~/.veltrane or the vault folder.
bool touches_store(const std::filesystem::path& canonical);

bool is_refused_path(const std::string& path);

}  // namespace vault
