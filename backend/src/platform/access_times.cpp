/*
 * Remembers when an entry was last accessed and puts that time back after other work has read it.
 * A stamp must be taken before the reading starts; it carries the path, the time, the device and
 * inode, and whether links are followed. Restoring looks the entry up again in the same link mode
 * and writes only if it is still the same entry and its time has moved. Failures are passed over
 * silently, so a caller cannot tell whether a time was restored.
 */
#include "platform/access_times.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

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
    // The path may have been deleted or may now name another entry, which must not receive the old
    // time.
    if (!now || now->device != stamp.device || now->inode != stamp.inode) return;
    if (now->accessed == stamp.atime) return;
    // The second slot is the modification time; UTIME_OMIT leaves it as it is.
    const struct timespec times[2] = {
        {static_cast<time_t>(stamp.atime.seconds), static_cast<long>(stamp.atime.nanoseconds)}, {0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, stamp.path.c_str(), times, stamp.follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

// Does the same for many stamps, sorted by parent folder so that each folder is opened once and
// its entries are reached by name through that handle.
void restore_access_times(const std::vector<AccessStamp>& stamps) {
    std::vector<std::pair<std::filesystem::path, const AccessStamp*>> by_folder;
    by_folder.reserve(stamps.size());
    for (const AccessStamp& s : stamps) by_folder.emplace_back(s.path.parent_path(), &s);
    std::stable_sort(by_folder.begin(), by_folder.end(),
                     [](const auto& a, const auto& b) { return a.first.native() < b.first.native(); });
    int dir_fd = -1;
    const std::filesystem::path* open_folder = nullptr;
    for (const auto& [folder, stamp] : by_folder) {
        const std::filesystem::path name = stamp->path.filename();
        // These paths have no folder and plain name to split into, so they are restored by full
        // path.
        if (folder.empty() || name.empty() || name == "." || name == "..") {
            restore_access_time(*stamp);
            continue;
        }
        if (!open_folder || *open_folder != folder) {
            if (dir_fd >= 0) ::close(dir_fd);
            dir_fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            // Set even when the open failed, so the remaining stamps of that folder are skipped
            // without another try. The pointer stays valid because by_folder no longer changes
            // after the sort.
            open_folder = &folder;
        }
        if (dir_fd < 0) continue;
        const int flags = stamp->follow ? 0 : AT_SYMLINK_NOFOLLOW;
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, flags) != 0) continue;
        if (st.st_dev != stamp->device || st.st_ino != stamp->inode) continue;
        if (st.st_atim.tv_sec == stamp->atime.seconds &&
            static_cast<std::uint32_t>(st.st_atim.tv_nsec) == stamp->atime.nanoseconds)
            continue;
        const struct timespec times[2] = {
            {static_cast<time_t>(stamp->atime.seconds), static_cast<long>(stamp->atime.nanoseconds)}, {0, UTIME_OMIT}};
        ::utimensat(dir_fd, name.c_str(), times, flags);
    }
    if (dir_fd >= 0) ::close(dir_fd);
}

}  // namespace platform
