#include "platform/access_times.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

AccessStamp stamp_of(const EntryInfo& info, const std::filesystem::path& path, bool follow) {
    return AccessStamp{path, info.accessed, info.device, info.inode, follow};
}

std::optional<EntryInfo> read_info(const std::filesystem::path& path, bool follow) {
    return follow ? target_info(path) : entry_info(path);
}

}  // namespace

std::optional<AccessStamp> access_stamp(const std::filesystem::path& path, bool follow) {
    auto info = read_info(path, follow);
    if (!info) return std::nullopt;
    return stamp_of(*info, path, follow);
}

AccessStamp access_stamp(const EntryInfo& info, const std::filesystem::path& path, bool follow) {
    return stamp_of(info, path, follow);
}

void restore_access_time(const AccessStamp& stamp) {
    auto now = read_info(stamp.path, stamp.follow);
    if (!now || now->device != stamp.device || now->inode != stamp.inode) return;
    if (now->accessed == stamp.atime) return;
    const struct timespec times[2] = {
        {static_cast<time_t>(stamp.atime.seconds), static_cast<long>(stamp.atime.nanoseconds)}, {0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, stamp.path.c_str(), times, stamp.follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

}  // namespace platform
