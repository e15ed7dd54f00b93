#pragma once
// Single-file copy and the no-replace rename that the vault and the archive build on.
#include <filesystem>
#include <optional>
#include <string>

namespace vault {

// The system's text for an errno value.
std::string system_text(int error);

enum class Existing { Replace, Refuse };

// Copies one file, following links: only regular files (a named pipe or device is never
// opened for reading), content with permissions, times and extended attributes. With
// Existing::Refuse an existing target fails with EEXIST; with Replace a file there is
// overwritten and a link there is replaced, never written through. The errno on failure.
// `created` (when given) tells whether the target file was made by this call.
std::optional<int> copy_file(const std::filesystem::path& source, const std::filesystem::path& target,
                             Existing existing, bool* created = nullptr);

// Renames without ever replacing what stands at `to`: EEXIST then. Where the file system
// has no atomic no-replace rename, falls back to a check before a plain rename. The errno
// on failure.
std::optional<int> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// lstat succeeds: something (a link included) stands at the path.
bool entry_exists(const std::filesystem::path& p);
// stat succeeds (links followed).
bool target_exists(const std::filesystem::path& p);
bool is_dir_following(const std::filesystem::path& p);

}  // namespace vault
