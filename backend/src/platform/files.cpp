/*
 * Wraps Linux file calls and turns their answers into neutral records, descriptors and plain
 * booleans. Metadata takes one path: a statx call with flags chosen by the caller fills an
 * EntryInfo, which the identity and state checks then compare. Openings that must match an earlier
 * listing open first and compare afterwards, on the descriptor, so that a swap of the name between
 * the two steps cannot go unnoticed. Failures come back as an absent value, -1 or false, and the
 * openings leave their reason in errno, which callers must read before making another system call.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "platform/dir_reader.h"
#include "platform/walker.h"

namespace platform {

namespace {

// The S_IS macros test only the type bits, so permissions play no part: 0100644 gives File,
// 0120777 Symlink, and a named pipe with 0010644 falls through to Other, as sockets and devices
// do.
EntryKind kind_of(unsigned mode) {
    if (S_ISREG(mode)) return EntryKind::File;
    if (S_ISDIR(mode)) return EntryKind::Dir;
    if (S_ISLNK(mode)) return EntryKind::Symlink;
    return EntryKind::Other;
}

FileTime time_of(const struct statx_timestamp& t) { return FileTime{t.tv_sec, t.tv_nsec}; }

// The flags decide what is described: AT_SYMLINK_NOFOLLOW the entry itself, 0 what it leads to,
// AT_EMPTY_PATH the open descriptor. On failure errno is still the one statx set.
std::optional<EntryInfo> info_statx(int dir_fd, const char* path, int flags) {
    struct statx stx {};
    if (::statx(dir_fd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) return std::nullopt;
    EntryInfo out;
    out.kind = kind_of(stx.stx_mode);
    out.permissions = stx.stx_mode & 07777;
    out.size = stx.stx_size;
    out.links = stx.stx_nlink;
    out.modified = time_of(stx.stx_mtime);
    out.accessed = time_of(stx.stx_atime);
    out.changed = time_of(stx.stx_ctime);
    // The returned mask tells whether the file system supplied a birth time. Without this test a
    // missing one would pass for a real time at the start of 1970.
    if (stx.stx_mask & STATX_BTIME) out.birth = time_of(stx.stx_btime);
    // statx reports the device in two halves; they are packed into one number so that identities
    // compare with a single equality.
    out.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    out.inode = stx.stx_ino;
    return out;
}

}  // namespace

std::optional<EntryInfo> entry_info(const std::filesystem::path& path) {
    return info_statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

std::optional<EntryInfo> target_info(const std::filesystem::path& path) {
    return info_statx(AT_FDCWD, path.c_str(), 0);
}

std::optional<EntryInfo> entry_info_at(int dir_fd, const char* name) {
    return info_statx(dir_fd, name, AT_SYMLINK_NOFOLLOW);
}

std::optional<EntryInfo> target_info_at(int dir_fd, const char* name) { return info_statx(dir_fd, name, 0); }

// With an empty name and AT_EMPTY_PATH, statx describes the descriptor itself, so the answer holds
// even if the path it was opened by has since been renamed or replaced.
std::optional<EntryInfo> open_info(int fd) { return info_statx(fd, "", AT_EMPTY_PATH); }

std::optional<FileId> file_id(const std::filesystem::path& path) {
    auto info = target_info(path);
    if (!info) return std::nullopt;
    return info->id();
}

std::vector<FileId> ids_up_from(const std::filesystem::path& path) {
    std::vector<FileId> ids;
    std::error_code ec;
    // Resolves links in the part of the path that exists and keeps a missing tail as text, so a
    // path not yet created still gets its real folders above.
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec) p = path.lexically_normal();
    // Innermost first: /a/b gives the identities of /a/b, /a and /. A level that cannot be read is
    // skipped, so positions in the result do not match path levels. The root is looked up before
    // the break, which is needed because its parent is itself and the loop would never end.
    for (;;) {
        if (auto id = file_id(p)) ids.push_back(*id);
        if (!p.has_relative_path()) break;
        p = p.parent_path();
    }
    return ids;
}

// lstat makes a dangling link count as existing, where target_exists answers false for it. Both
// also answer false when the lookup fails for another reason, such as a folder that may not be
// searched.
bool entry_exists(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

bool target_exists(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

bool is_dir_following(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Access time is left out because merely reading a file can move it. Permissions need no
// comparison of their own: changing them moves the change time.
bool same_state(const EntryInfo& a, const EntryInfo& b) {
    return a.same_file(b) && a.kind == b.kind && a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

namespace {

bool kernel_fs_type(const struct statfs& fs) {
    // Some of these have no name in the headers of every kernel version.
    constexpr unsigned long kBinfmt = 0x42494e4d, kConfigfs = 0x62656570, kFusectl = 0x65735543, kSelinux = 0xf97cff8c,
                            kSmack = 0x43415d53, kNsfs = 0x6e736673, kMqueue = 0x19800202, kRpcPipefs = 0x67596969,
                            kAutofs = 0x0187;
    // f_type is a signed type on some platforms, where a constant with its top bit set, such as
    // kSelinux, would appear negative; the cast makes both sides unsigned.
    switch (static_cast<unsigned long>(fs.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case BPF_FS_MAGIC:
        case PSTOREFS_MAGIC:
        case EFIVARFS_MAGIC:
        case kBinfmt:
        case kConfigfs:
        case kFusectl:
        case kSelinux:
        case kSmack:
        case kNsfs:
        case kMqueue:
        case kRpcPipefs:
        case kAutofs: return true;
        default: return false;
    }
}

}  // namespace

// False also covers a path that statfs could not examine, so it does not prove an ordinary file
// system.
bool on_kernel_fs(const std::filesystem::path& path) {
    struct statfs fs {};
    return ::statfs(path.c_str(), &fs) == 0 && kernel_fs_type(fs);
}

bool kernel_fs_fd(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && kernel_fs_type(fs);
}

std::string system_text(int error) { return std::system_category().message(error); }

int open_dir_keeping_atime(const std::filesystem::path& path, bool follow) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    // O_NOATIME is refused for folders the user does not own; those are opened without it.
    int fd = ::open(path.c_str(), flags | O_NOATIME);
    // Only EPERM leads to a second try; another error, such as ENOENT, goes to the caller
    // unchanged.
    if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), flags);
    return fd;
}

int open_known_dir(const std::filesystem::path& path, const FileId& id, EntryInfo* opened) {
    const int fd = open_dir_keeping_atime(path);
    if (fd < 0) return -1;
    auto self = open_info(fd);
    if (!self || self->id() != id) {
        ::close(fd);
        // Set after the close, which could overwrite errno, and needed because an identity
        // mismatch sets none by itself.
        errno = ENOENT;
        return -1;
    }
    if (opened) *opened = *self;
    return fd;
}

namespace {

// A function-local static is built on first use, so the hook can be set during static
// initialization too. Access is not locked.
std::function<void(const std::filesystem::path&)>& open_hook() {
    static std::function<void(const std::filesystem::path&)> hook;
    return hook;
}

// The path of the entry `name` of the folder open as `dir_fd`, for the hook alone.
std::filesystem::path path_at(int dir_fd, const char* name) {
    if (dir_fd == AT_FDCWD) return name;
    std::error_code ec;
    // The /proc link names the folder behind the descriptor. If it cannot be read, the folder
    // stays empty and the hook receives the bare name.
    const auto folder = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(dir_fd), ec);
    return folder / name;
}

// Opens `name` in `dir_fd` as listed: `kind` and the identity of `listed` checked on the
// descriptor, its metadata left in `opened`. -1 with errno set otherwise. Its access time
// is kept where the system allows it: O_NOATIME is refused with EPERM on items the caller
// does not own, which are then opened without it (`flags` tells which).
int open_as_listed(int dir_fd, const char* name, const EntryInfo& listed, bool listed_link, int& flags,
                   EntryInfo& opened) {
    if (open_hook()) open_hook()(path_at(dir_fd, name));
    flags |= O_CLOEXEC | O_NOATIME | (listed_link ? 0 : O_NOFOLLOW);
    int fd = ::openat(dir_fd, name, flags);
    // The flag is cleared in the caller's variable as well, so that open_listed_file later
    // restores O_NOATIME only where the system accepted it.
    if (fd < 0 && errno == EPERM) fd = ::openat(dir_fd, name, flags &= ~O_NOATIME);
    if (fd < 0) return -1;
    auto self = open_info(fd);
    // The type is compared along with the identity because an inode number can be reused once its
    // file is deleted.
    if (!self || self->kind != listed.kind || !self->same_file(listed)) {
        ::close(fd);
        errno = ENOENT;
        return -1;
    }
    opened = *self;
    return fd;
}

}  // namespace

void set_listed_open_hook(std::function<void(const std::filesystem::path&)> hook) { open_hook() = std::move(hook); }

void listed_open_hook(const std::filesystem::path& path) {
    if (open_hook()) open_hook()(path);
}

int open_listed_dir(int dir_fd, const char* name, const EntryInfo& listed, bool listed_link, EntryInfo* opened) {
    EntryInfo self;
    int flags = O_RDONLY | O_DIRECTORY;
    const int fd = open_as_listed(dir_fd, name, listed, listed_link, flags, self);
    if (fd >= 0 && opened) *opened = self;
    return fd;
}

int open_listed_file(int dir_fd, const char* name, const EntryInfo& listed, bool listed_link) {
    EntryInfo self;
    // Never waiting: a named pipe or device is opened without blocking, then refused.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY;
    const int fd = open_as_listed(dir_fd, name, listed, listed_link, flags, self);
    if (fd < 0) return -1;
    // A file that grew or shrank since the listing is refused here, before a caller relies on the
    // listed length. A rewrite of equal length passes.
    if (!self.is_file() || self.size != listed.size) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // A regular file now: reads go as usual (some file systems would answer "try again").
    // Of the flags F_SETFL sets, only O_NOATIME is to stay.
    ::fcntl(fd, F_SETFL, flags & O_NOATIME);
    return fd;
}

void close_fd(int fd) {
    if (fd >= 0) ::close(fd);
}

// pread leaves the descriptor's own position alone. Short reads are continued: for 10 bytes at
// offset 100, a first read of 6 is followed by one for 4 bytes at 106. On false, the buffer may
// already be partly filled.
bool read_exact_at(int fd, char* buf, std::size_t len, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = ::pread(fd, buf + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // End of file before `len` bytes; without this exit the loop would repeat empty reads
        // forever.
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Zero means end of file for a nonzero `len` and is a present value, so callers must tell it apart
// from the absent one.
std::optional<std::size_t> read_some(int fd, char* buf, std::size_t len) {
    ssize_t n;
    do {
        n = ::read(fd, buf, len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::nullopt;
    return static_cast<std::size_t>(n);
}

std::optional<int> list_names(const std::filesystem::path& dir, std::vector<std::string>& names) {
    const int fd = open_dir_keeping_atime(dir);
    if (fd < 0) return errno;
    DirReader reader(fd);
    DirReader::Entry e;
    while (reader.next(e)) names.emplace_back(e.name);
    // The loop ends the same way at the end of the folder and on a failed read, so the error is
    // asked for afterwards. Names gathered before a failure stay in `names`, after whatever it
    // already held.
    if (reader.error() != 0) return reader.error();
    return std::nullopt;
}

std::uint64_t folder_size(const std::filesystem::path& path) {
    std::uint64_t total = 0;
    Walker walker(path, std::numeric_limits<std::size_t>::max());
    while (auto item = walker.next()) {
        if (!item->entry || !item->entry->is_file()) continue;
        // A followed start link still counts as a link, not as the file behind it.
        if (item->entry->followed_link) continue;
        if (const auto& meta = item->entry->metadata()) total += meta->size;
    }
    return total;
}

std::string_view last_component(std::string_view path) {
    // Like a path's components: empty pieces and "." pieces carry no name.
    std::string_view last;
    std::size_t i = 0;
    // Running up to and including the size lets the empty piece after a trailing slash pass
    // harmlessly: "a/b/./" splits into "a", "b", "." and "", and leaves "b". The result points
    // into the caller's text and must not outlive it.
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view piece = path.substr(i, j - i);
        if (!piece.empty() && piece != ".") last = piece;
        i = j + 1;
    }
    // Judged only on the final piece, so "../x" still gives "x" while "a/.." gives nothing.
    if (last == "..") return {};
    return last;
}

// An empty `dir` adds no separator, which keeps a relative name relative; "/" with "etc" gives
// "/etc", not "//etc".
std::string join_path(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Links and ".." are not resolved, so "/a/../b" counts as inside "/a".
bool inside_or_same(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::string as = a.string(), bs = b.string();
    while (as.size() > 1 && as.back() == '/') as.pop_back();
    while (bs.size() > 1 && bs.back() == '/') bs.pop_back();
    if (as == bs) return true;
    // The root keeps its slash after trimming, so the separator test below would look at the "e"
    // of "/etc" and fail.
    if (bs == "/") return !as.empty() && as.front() == '/';
    // The character after the prefix must be a slash: "/a/bc" begins with "/a/b" but is not inside
    // it, while "/a/b/c" is.
    return as.size() > bs.size() && as.compare(0, bs.size(), bs) == 0 && as[bs.size()] == '/';
}

}  // namespace platform
