#pragma once
// Keeping access times as they were found. Several finders report how long ago an item
// was last used from its access time; a reader that cannot open without updating it
// (libgit2, or any reader of a folder the process does not own) would otherwise make a
// long-idle item look just used to every later scan.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/files.h"

namespace platform {

struct AccessStamp {
    std::filesystem::path path;
    FileTime atime;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool follow = true;  // the path may be a link to the item
};

// The item's access time now (links followed when `follow`); absent when unreadable.
std::optional<AccessStamp> access_stamp(const std::filesystem::path& path, bool follow = true);
// The same from metadata already read (a folder's, taken before it is listed).
AccessStamp access_stamp(const EntryInfo& info, const std::filesystem::path& path, bool follow);

// Puts the access time back when it moved, leaving the modification time as it is. The
// system allows this only to the item's owner (or a privileged process); elsewhere
// nothing changes. An item that was replaced since the stamp is left alone.
void restore_access_time(const AccessStamp& stamp);
// The same for many items, each folder looked up once for all the items in it.
void restore_access_times(const std::vector<AccessStamp>& stamps);

}  // namespace platform
