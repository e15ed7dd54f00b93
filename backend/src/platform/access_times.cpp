#include "platform/access_times.h"

#include <fcntl.h>

namespace platform {

namespace {

AccessStamp stamp_of(const struct stat& st, const std::filesystem::path& path, bool follow) {
    return AccessStamp{path, st.st_atim, st.st_dev, st.st_ino, follow};
}

bool read_stat(const std::filesystem::path& path, bool follow, struct stat& st) {
    return ::fstatat(AT_FDCWD, path.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

std::optional<AccessStamp> access_stamp(const std::filesystem::path& path, bool follow) {
    struct stat st{};
    if (!read_stat(path, follow, st)) return std::nullopt;
    return stamp_of(st, path, follow);
}

std::optional<AccessStamp> access_stamp(int fd, const std::filesystem::path& path, bool follow) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return stamp_of(st, path, follow);
}

void restore_access_time(const AccessStamp& stamp) {
    struct stat st{};
    if (!read_stat(stamp.path, stamp.follow, st)) return;
    if (st.st_dev != stamp.device || st.st_ino != stamp.inode) return;
    if (st.st_atim.tv_sec == stamp.atime.tv_sec && st.st_atim.tv_nsec == stamp.atime.tv_nsec) return;
    const struct timespec times[2] = {stamp.atime, {0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, stamp.path.c_str(), times, stamp.follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

}  // namespace platform
