#pragma once
// Single-file copy and the no-replace rename that the vault and the archive build on.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vault {

// The system's text for an errno value.
std::string system_text(int error);

enum class Existing { Replace, Refuse };

// Copies one file, following links: only regular files (a named pipe or device is never
// opened for reading), content with permissions, times and extended attributes. With
// Existing::Refuse an existing target fails with EEXIST; with Replace a file there is
// overwritten and a link there is replaced, never written through. The errno on failure.
// `created` (when given) tells whether the target file was made by this call; `copied`
// (when given) receives the metadata of the file that was read, as it was opened.
std::optional<int> copy_file(const std::filesystem::path& source, const std::filesystem::path& target,
                             Existing existing, bool* created = nullptr, struct stat* copied = nullptr);

// Renames without ever replacing what stands at `to`: EEXIST then. Where the file system
// has no atomic no-replace rename, falls back to a check before a plain rename. The errno
// on failure.
std::optional<int> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// lstat succeeds: something (a link included) stands at the path.
bool entry_exists(const std::filesystem::path& p);
// stat succeeds (links followed).
bool target_exists(const std::filesystem::path& p);
bool is_dir_following(const std::filesystem::path& p);

// Same file in the same state: device, inode, type, size, modification and change time.
bool same_state(const struct stat& a, const struct stat& b);

// The names in a folder, "." and ".." left out; the errno when it cannot be opened.
std::optional<int> list_names(const std::filesystem::path& dir, std::vector<std::string>& names);

// Writes a copied tree to disk before its source is removed: every file and folder below
// `path` (links not followed), `path` itself and the folder that holds it. The errno of
// the first failure.
std::optional<int> flush_tree(const std::filesystem::path& path);

// Creates `dir` and its missing parents, listing the folders it made (outermost first).
std::optional<int> make_folders(const std::filesystem::path& dir, std::vector<std::filesystem::path>& made);
// Removes again the folders make_folders made, innermost first, as long as they are empty.
void unmake_folders(const std::vector<std::filesystem::path>& made);

}  // namespace vault
