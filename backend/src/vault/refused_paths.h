#pragma once
// Paths that a move into the vault must never take: the root, the home folder, the
// vault's own folders and everything inside or above them, and the folders the storage
// scan looks at with every folder above them (a loose-file group of the scan carries its
// whole folder's path).
#include <filesystem>
#include <string>

namespace vault {

// One path as a move checks it, acts on it and records it.
struct MoveForm {
    // Made absolute against the working folder once. A path ending in "/", "/." or "/.."
    // names the folder itself, wholly resolved (links included); any other path has its
    // parent resolved and keeps its last component, so a link is moved as a link.
    std::filesystem::path acted;
    // The original path the row keeps: the caller's absolute path, or for a path that
    // names a folder through "/", "/." or "/..", the resolved folder that was moved.
    std::string stored;
};
MoveForm move_form(const std::string& path);

// Whether a resolved path contains, or lies inside, ~/.veltrane or the vault folder.
bool touches_store(const std::filesystem::path& canonical);

// Whether a path in its acted form is protected.
bool is_refused_path(const std::filesystem::path& acted);

}  // namespace vault
