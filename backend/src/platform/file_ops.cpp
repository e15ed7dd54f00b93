#include "platform/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "platform/dir_reader.h"
#include "platform/text.h"

namespace platform {

namespace {

std::function<void()>& hook() {
    static std::function<void()> h;
    return h;
}

}  // namespace

std::string changed_while_copied_text(const std::filesystem::path& file) {
    return path_text(file) + " changed while it was copied";
}

void set_copy_hook(std::function<void()> h) { hook() = std::move(h); }

void copy_hook_step() {
    if (hook()) hook()();
}

FileTime wall_clock() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

bool times_prove_unchanged(const EntryInfo& entry, FileTime started) {
    // Whole seconds (both fractions zero) come from a file system that keeps no more, or
    // two seconds (FAT); elsewhere the kernel stamps with a clock that may lag the real
    // time by a tick.
    const bool whole_seconds = entry.modified.nanoseconds == 0 && entry.changed.nanoseconds == 0;
    FileTime limit = started;
    if (whole_seconds) {
        limit.seconds -= 2;
    } else if (limit.nanoseconds >= 100000000) {
        limit.nanoseconds -= 100000000;
    } else {
        limit.seconds -= 1;
        limit.nanoseconds += 900000000;
    }
    return entry.modified < limit && entry.changed < limit;
}

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

// Copies the bytes [from, to) of `in` to the same place in `out`; a file that ends before
// `to` shrank meanwhile: kChangedWhileCopied.
class RangeCopier {
public:
    std::optional<int> copy(int in, int out, off_t from, off_t to) {
        off_t pos = from;
        while (pos < to) {
            const auto want = static_cast<std::size_t>(std::min<off_t>(to - pos, off_t{1} << 30));
            if (use_range_) {
                loff_t in_pos = pos, out_pos = pos;
                ssize_t n = ::copy_file_range(in, &in_pos, out, &out_pos, want, 0);
                if (n > 0) {
                    pos += n;
                    continue;
                }
                if (n == 0) return kChangedWhileCopied;
                if (errno == EINTR) continue;
                if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
                    return errno;
                use_range_ = false;
                buf_.resize(1 << 20);
            }
            ssize_t n = ::pread(in, buf_.data(), std::min(buf_.size(), want), pos);
            if (n == 0) return kChangedWhileCopied;
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            for (ssize_t done = 0; done < n;) {
                ssize_t w = ::pwrite(out, buf_.data() + done, static_cast<std::size_t>(n - done), pos + done);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    return errno;
                }
                done += w;
            }
            pos += n;
        }
        return std::nullopt;
    }

private:
    bool use_range_ = true;
    std::vector<char> buf_;
};

// Copies the `length` bytes that the file reported, region by region as the file system
// reports its data, so that holes stay holes and a sparse file keeps using only the space
// its data needs. Nothing past `length` is copied: a file that holds more than it
// reported (a length that is no length) fails with EFBIG; one that grew or shrank meanwhile
// is noticed by its changed state.
std::optional<int> copy_content(int in, int out, off_t length) {
    RangeCopier copier;
    off_t pos = 0;
    bool plain = false;
    while (pos < length) {
        if (plain) {
            if (auto err = copier.copy(in, out, pos, length)) return err;
            break;
        }
        off_t data = ::lseek(in, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // nothing but a hole up to the end
            if (pos == 0 && (errno == EINVAL || errno == EOPNOTSUPP)) {
                plain = true;
                continue;
            }
            return errno;
        }
        if (data >= length) break;
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0) return errno;
        hole = std::min(hole, length);
        if (auto err = copier.copy(in, out, data, hole)) return err;
        pos = hole;
    }
    // A trailing hole is a length without data.
    struct stat ost {};
    if (::fstat(out, &ost) != 0) return errno;
    if (ost.st_size < length && ::ftruncate(out, length) != 0) return errno;
    char probe;
    ssize_t more;
    do {
        more = ::pread(in, &probe, 1, length);
    } while (more < 0 && errno == EINTR);
    if (more < 0) return errno == EAGAIN ? EINVAL : errno;
    if (more > 0) {
        struct stat now {};
        if (::fstat(in, &now) != 0) return errno;
        if (now.st_size <= length) return EFBIG;
    }
    return std::nullopt;
}

// Extended attributes the target file system cannot hold are left behind, as a file
// copy between different file systems does.
void copy_xattrs(int in, int out) {
    ssize_t size = ::flistxattr(in, nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::flistxattr(in, names.data(), names.size());
    if (size <= 0) return;
    for (std::size_t i = 0; i < static_cast<std::size_t>(size);) {
        const char* name = names.data() + i;
        std::size_t len = std::char_traits<char>::length(name);
        i += len + 1;
        ssize_t vsize = ::fgetxattr(in, name, nullptr, 0);
        if (vsize < 0) continue;
        std::vector<char> value(static_cast<std::size_t>(vsize));
        vsize = ::fgetxattr(in, name, value.data(), value.size());
        if (vsize < 0) continue;
        ::fsetxattr(out, name, value.data(), static_cast<std::size_t>(vsize), 0);
    }
}

// The two open files hold the same `length` bytes.
bool same_bytes(int a, int b, off_t length) {
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (off_t pos = 0; pos < length;) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(length - pos, off_t(ba.size())));
        if (!read_exact_at(a, ba.data(), want, static_cast<std::uint64_t>(pos)) ||
            !read_exact_at(b, bb.data(), want, static_cast<std::uint64_t>(pos)))
            return false;
        if (std::memcmp(ba.data(), bb.data(), want) != 0) return false;
        pos += static_cast<off_t>(want);
    }
    return true;
}

// The file open as `in` is what it was when its copy began (`before`, at `started`), and
// `out` holds its content: kChangedWhileCopied otherwise.
std::optional<int> unchanged_since(int in, int out, const EntryInfo& before, FileTime started) {
    const auto after = open_info(in);
    if (!after) return errno;
    if (!same_state(before, *after)) return kChangedWhileCopied;
    if (times_prove_unchanged(*after, started)) return std::nullopt;
    if (!same_bytes(in, out, static_cast<off_t>(before.size))) return kChangedWhileCopied;
    return std::nullopt;
}

// Copies the regular file open as `in` (non-blocking), whose copy began at `started`.
std::optional<int> copy_open(int in, const std::filesystem::path& target, Existing existing, bool* created,
                             EntryInfo* copied, FileTime started) {
    struct stat st {};
    if (::fstat(in, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (kernel_fs_fd(in)) return EINVAL;
    const auto before = open_info(in);
    if (!before) return errno;
    if (copied) *copied = *before;

    // Read back where the file's times cannot prove it unchanged.
    int oflags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    if (existing == Existing::Refuse) {
        oflags |= O_EXCL;
    } else {
        struct stat old {};
        if (::lstat(target.c_str(), &old) == 0 && S_ISLNK(old.st_mode)) {
            if (::unlink(target.c_str()) != 0) return errno;
        }
    }
    Fd out(::open(target.c_str(), oflags, st.st_mode & 07777));
    if (out.get() < 0) return errno;
    if (created && existing == Existing::Refuse) *created = true;
    struct stat ost {};
    if (::fstat(out.get(), &ost) != 0) return errno;
    if (!S_ISREG(ost.st_mode)) return EINVAL;
    if (existing == Existing::Replace && ::ftruncate(out.get(), 0) != 0) return errno;
    copy_hook_step();
    if (auto err = copy_content(in, out.get(), st.st_size)) return err;
    if (auto err = unchanged_since(in, out.get(), *before, started)) return err;
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) return errno;
    copy_xattrs(in, out.get());
    timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0) return errno;
    if (::close(out.release()) != 0) return errno;
    return std::nullopt;
}

}  // namespace

std::optional<int> copy_file(const std::filesystem::path& source, const std::filesystem::path& target,
                             Existing existing, bool* created, EntryInfo* copied) {
    if (created) *created = false;
    // Taken before anything of the file is read: a file whose times are not older than this
    // may have changed while it was read without its times showing it.
    const FileTime started = wall_clock();
    struct stat pre {};
    if (::stat(source.c_str(), &pre) != 0) return errno;
    if (!S_ISREG(pre.st_mode)) return S_ISDIR(pre.st_mode) ? EISDIR : EINVAL;
    // The kernel's own files are not opened at all: some wait for data (/proc/kmsg), some
    // never end (/proc/self/pagemap), and their length says nothing of their content.
    if (on_kernel_fs(source)) return EINVAL;
    // Non-blocking, and it stays so: a named pipe or a device that slipped past the type
    // check cannot hold us.
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (in.get() < 0) return errno;
    return copy_open(in.get(), target, existing, created, copied, started);
}

std::optional<int> copy_listed_file(int dir_fd, const char* name, const EntryInfo& listed, bool listed_link,
                                    const std::filesystem::path& target, Existing existing, bool* created,
                                    EntryInfo* copied) {
    if (created) *created = false;
    const FileTime started = wall_clock();
    if (!listed.is_file()) return listed.is_dir() ? EISDIR : EINVAL;
    Fd in(open_listed_file(dir_fd, name, listed, listed_link));
    if (in.get() < 0) {
        // Something else stands there now (a link, another file, another length).
        if (errno == ELOOP || errno == ENOENT || errno == EINVAL || errno == ENOTDIR) return kChangedWhileCopied;
        return errno;
    }
    return copy_open(in.get(), target, existing, created, copied, started);
}

std::optional<int> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return std::nullopt;
    int err = errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return err;
    // EINVAL also means "into its own subfolder"; the plain rename then says so itself.
    if (entry_exists(to)) return EEXIST;
    if (::rename(from.c_str(), to.c_str()) == 0) return std::nullopt;
    return errno;
}

namespace {

std::optional<int> sync_one(const std::filesystem::path& p, int extra_flags) {
    Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | extra_flags));
    if (fd.get() < 0) return errno;
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
    return std::nullopt;
}

std::optional<int> flush_below(const std::filesystem::path& dir);

std::optional<int> flush_entry(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return flush_below(p);
    if (S_ISREG(st.st_mode)) return sync_one(p, 0);
    return std::nullopt;
}

std::optional<int> flush_below(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    if (auto err = list_names(dir, names)) return err;
    for (const auto& name : names) {
        if (auto err = flush_entry(dir / name)) return err;
    }
    return sync_one(dir, O_DIRECTORY);
}

}  // namespace

std::optional<int> flush_tree(const std::filesystem::path& path) {
    if (auto err = flush_entry(path)) return err;
    // The entry's own name lives in its parent folder.
    std::filesystem::path parent = path.parent_path();
    return sync_one(parent.empty() ? std::filesystem::path(".") : parent, O_DIRECTORY);
}

std::optional<int> flush_folder(const std::filesystem::path& dir) { return sync_one(dir, O_DIRECTORY); }

std::optional<int> make_dir(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0777) != 0) return errno;
    return std::nullopt;
}

std::optional<int> make_link(const std::filesystem::path& target, const std::filesystem::path& at) {
    if (::symlink(target.c_str(), at.c_str()) != 0) return errno;
    return std::nullopt;
}

std::optional<int> remove_empty_dir(const std::filesystem::path& dir) {
    if (::rmdir(dir.c_str()) != 0) return errno;
    return std::nullopt;
}

std::optional<int> remove_file(const std::filesystem::path& path, std::optional<EntryInfo>* other_names) {
    Fd probe(other_names ? ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1);
    if (::unlink(path.c_str()) != 0) return errno;
    if (other_names) {
        other_names->reset();
        if (probe.get() >= 0) {
            if (auto left = open_info(probe.get()); left && left->links > 0) *other_names = left;
        }
    }
    return std::nullopt;
}

std::optional<int> make_folders(const std::filesystem::path& dir, std::vector<std::filesystem::path>& made) {
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = dir; !p.empty() && !entry_exists(p); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0777) == 0) made.push_back(*it);
        else if (errno != EEXIST) return errno;
    }
    if (!is_dir_following(dir)) return ENOTDIR;
    return std::nullopt;
}

void unmake_folders(const std::vector<std::filesystem::path>& made) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
}

bool same_content(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Non-blocking: a named pipe put there meanwhile cannot hold us.
    Fd fa(::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    Fd fb(::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fa.get() < 0 || fb.get() < 0) return false;
    struct stat sa {
    }, sb{};
    if (::fstat(fa.get(), &sa) != 0 || ::fstat(fb.get(), &sb) != 0) return false;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
    if (kernel_fs_fd(fa.get()) || kernel_fs_fd(fb.get())) return false;
    // No further than the length both report: what lies past it is no file's content.
    return same_bytes(fa.get(), fb.get(), sa.st_size);
}

FolderLock::FolderLock(const std::filesystem::path& dir)
    : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool FolderLock::try_exclusive() {
    if (fd_ < 0) return false;
    int rc;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool FolderLock::shared() {
    if (fd_ < 0) return false;
    int rc;
    do {
        rc = ::flock(fd_, LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

namespace {

class TreeRemover {
public:
    explicit TreeRemover(std::uint64_t device) : device_(device) {}

    // Removes `name` in the folder open as `dir` (`path` is how replies name it). A folder
    // swapped for something else between its listing and its opening is looked at afresh
    // once: a link standing there now is removed itself, never followed.
    void remove_at(int dir, const std::filesystem::path& path, const char* name, bool again = false) {
        struct statx sx {};
        if (::statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO,
                    &sx) != 0) {
            if (errno != ENOENT) fail(path, errno);
            return;
        }
        // A mount (of a folder or a file) shows another place: nothing of it is ours to remove.
        const bool mount_root =
            (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
        if (mount_root || ::makedev(sx.stx_dev_major, sx.stx_dev_minor) != device_) {
            fail(path, EXDEV);
            return;
        }
        if (!S_ISDIR(sx.stx_mode)) {
            if (::unlinkat(dir, name, 0) != 0 && errno != ENOENT) fail(path, errno);
            return;
        }
        swapped_ = false;
        if (!empty_folder(dir, path, name, sx)) {
            if (swapped_ && !again) remove_at(dir, path, name, true);
            else if (swapped_) fail(path, ESTALE);
            return;
        }
        if (::unlinkat(dir, name, AT_REMOVEDIR) != 0 && errno != ENOENT) fail(path, errno);
    }

    const std::optional<RemoveFailure>& failure() const { return first_; }

private:
    void fail(const std::filesystem::path& path, int error) {
        if (!first_) first_ = RemoveFailure{path, error};
    }

    bool owned(const struct statx& sx) const { return !root_ && sx.stx_uid == uid_; }

    // Opens the folder `name` as listed (`sx`), never through a link; a folder of the user's
    // own that the user may not read is first made readable, as its owner may. -1 on failure.
    int open_listed(int dir, const std::filesystem::path& path, const char* name, const struct statx& sx) {
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
        listed_open_hook(path);
        int fd = ::openat(dir, name, flags);
        if (fd < 0 && (errno == ELOOP || errno == ENOTDIR || errno == ENOENT)) {
            swapped_ = true;  // no folder stands there now
            return -1;
        }
        if (fd < 0 && errno == EACCES && owned(sx)) {
            Fd handle(::openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            if (handle.get() >= 0 && ::fstat(handle.get(), &st) == 0 && st.st_ino == sx.stx_ino && st.st_uid == uid_) {
                // A handle that only names the folder cannot change it; its /proc name can.
                const std::string self = "/proc/self/fd/" + std::to_string(handle.get());
                if (::chmod(self.c_str(), (st.st_mode & 07777) | S_IRWXU) == 0) fd = ::openat(dir, name, flags);
            }
        }
        if (fd < 0) {
            fail(path, errno);
            return -1;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_ino != sx.stx_ino || st.st_dev != device_) {
            // Not the folder that was listed: it is looked at afresh, never entered as it.
            ::close(fd);
            swapped_ = true;
            return -1;
        }
        if (owned(sx) && (st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
            ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
        return fd;
    }

    // Removes everything inside the folder; false when the folder could not be opened.
    bool empty_folder(int dir, const std::filesystem::path& path, const char* name, const struct statx& sx) {
        const int fd = open_listed(dir, path, name, sx);
        if (fd < 0) return false;
        Fd folder(fd);
        // Every name first: removing while the listing is read may skip names.
        std::vector<std::string> names;
        {
            const int listing = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (listing < 0) {
                fail(path, errno);
                return true;
            }
            DirReader reader(listing);
            DirReader::Entry e;
            while (reader.next(e)) names.emplace_back(e.name);
            if (reader.error()) fail(path, reader.error());
        }
        for (const auto& child : names) remove_at(fd, path / child, child.c_str());
        return true;
    }

    std::uint64_t device_;
    bool swapped_ = false;
    bool root_ = ::geteuid() == 0;
    uid_t uid_ = ::geteuid();
    std::optional<RemoveFailure> first_;
};

}  // namespace

std::string removal_text(const RemoveFailure& failure) {
    const std::string why = failure.error == EXDEV ? "another file system is mounted there; it was left untouched"
                            : failure.error == ESTALE
                                ? "it was replaced while it was removed; the new one was left untouched"
                                : system_text(failure.error);
    return "cannot remove " + path_text(failure.path) + ": " + why;
}

std::optional<RemoveFailure> remove_tree(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return RemoveFailure{path, EINVAL};
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        return RemoveFailure{path, errno};
    }
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0) return RemoveFailure{path, errno};
    // Everything removed lies on the file system of the folder that holds `path`.
    TreeRemover remover(st.st_dev);
    remover.remove_at(dir.get(), path, name.c_str());
    return remover.failure();
}

}  // namespace platform
