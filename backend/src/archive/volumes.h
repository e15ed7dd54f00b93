#pragma once
// External volumes and the size-checked copy of a project onto one.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace archive {

// The entries of the external-volumes folder except the system volume's two names.
std::vector<std::string> list_external_volumes();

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

// Copies the project folder into `destination_dir` and keeps the copy only when it holds
// what the source holds; the copy's path, or the error text.
platform::Result<std::string> archive_project(const std::string& source_path, const std::string& destination_dir);

}  // namespace archive
