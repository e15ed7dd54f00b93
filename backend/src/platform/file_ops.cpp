#include "platform/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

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

// Copies the bytes [from, to) of `in` to the same place in `out`; a file that shrinks
// meanwhile ends the range early.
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
                if (n == 0) return std::nullopt;
                if (errno == EINTR) continue;
                if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
                    return errno;
                use_range_ = false;
                buf_.resize(1 << 20);
            }
            ssize_t n = ::pread(in, buf_.data(), std::min(buf_.size(), want), pos);
            if (n == 0) return std::nullopt;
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
// reported (a length that is no length) fails with EFBIG; one that grew meanwhile is
// copied as it was, which its mover notices by its changed state.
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

}  // namespace

std::optional<int> copy_file(const std::filesystem::path& source, const std::filesystem::path& target,
                             Existing existing, bool* created, EntryInfo* copied) {
    if (created) *created = false;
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
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (kernel_fs_fd(in.get())) return EINVAL;
    if (copied) {
        if (auto info = open_info(in.get())) *copied = *info;
    }

    int oflags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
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
    if (auto err = copy_content(in.get(), out.get(), st.st_size)) return err;
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) return errno;
    copy_xattrs(in.get(), out.get());
    timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0) return errno;
    if (::close(out.release()) != 0) return errno;
    return std::nullopt;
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
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (off_t pos = 0; pos < sa.st_size;) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(sa.st_size - pos, off_t(ba.size())));
        if (!read_exact_at(fa.get(), ba.data(), want, static_cast<std::uint64_t>(pos)) ||
            !read_exact_at(fb.get(), bb.data(), want, static_cast<std::uint64_t>(pos)))
            return false;
        if (std::memcmp(ba.data(), bb.data(), want) != 0) return false;
        pos += static_cast<off_t>(want);
    }
    return true;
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

}  // namespace platform
