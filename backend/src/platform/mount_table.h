#pragma once
// Where a path lies inside its file system, from the process's mount table. A bind mount
// shows a folder of a file system at a second place; the folders above that place are not
// the folder's own, so only the mount table tells which folder the place really is.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FsLocation {
    std::string device;  // the file system's "major:minor"
    std::filesystem::path inner;  // the path from the file system's own root
};

struct MountEntry {
    std::string device;
    std::filesystem::path root;  // the folder of the file system shown at the mount point
    std::filesystem::path mount_point;
};

// The mounts of this process (<proc>/self/mountinfo), in the order they were made; empty
// when the table cannot be read.
std::vector<MountEntry> read_mount_table();
// Parses one mount table's text; lines it cannot read are left out.
std::vector<MountEntry> parse_mount_table(const std::string& text);

// Where `resolved` (a path with its links resolved) lies: inside the last-made mount
// whose mount point holds it. Absent when no mount holds it.
std::optional<FsLocation> fs_location(const std::vector<MountEntry>& mounts, const std::filesystem::path& resolved);

// Whether `place` is `folder` or lies inside it on the same file system.
bool inside_location(const FsLocation& place, const FsLocation& folder);

}  // namespace platform
