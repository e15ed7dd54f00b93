#pragma once
// Folder size and folder copy, shared by the vault, the archive and the finders.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vault {

// Sum of the lengths of the regular files below `path` (or its own length for a file);
// links below the start are not followed, whatever cannot be read counts nothing.
std::uint64_t dir_size_simple(const std::filesystem::path& path);

// Copies a folder tree; the first failure as "mkdir failed: {}", "readdir failed: {}",
// "entry error: {}" or "copy failed: {}".
std::optional<std::string> copy_dir_recursive(const std::filesystem::path& source,
                                              const std::filesystem::path& destination);

// One entry of the source that a logged copy took, with its state from before it was
// copied, so that the source can later be removed only where it is still what was copied.
struct CopiedEntry {
    enum class Kind { Folder, File, Link };
    Kind kind;
    std::filesystem::path source;
    std::filesystem::path copy;
    struct stat before;  // the entry itself, links not followed
};

// copy_dir_recursive that also lists what it copied, parents before their contents.
// Entries reached through a link are copied but not listed: only the link is the source's.
std::optional<std::string> copy_dir_logged(const std::filesystem::path& source,
                                           const std::filesystem::path& destination,
                                           std::vector<CopiedEntry>& log);

// What a folder copy of `path` must hold: the bytes and number of regular files, read
// the way the copy reads them (links followed, a link back into the tree not entered).
struct Tally {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    bool operator==(const Tally&) const = default;
};
Tally source_tally(const std::filesystem::path& path);
// What a tree holds as it stands: regular files by their own length, links not followed.
Tally tree_tally(const std::filesystem::path& path);

}  // namespace vault
