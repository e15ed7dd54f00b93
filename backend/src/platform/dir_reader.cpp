/*
 * Hands out a folder's entries one at a time from a buffer that next() refills with getdents64
 * once its records are used up. The object owns both descriptor and buffer, and moving it carries
 * the read position along, so a listing can continue in the new object.
 */
#include "platform/dir_reader.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// As large as the C library's own buffer: a folder of 300,000 entries is read in some
// three hundred calls.
constexpr std::size_t kBufferBytes = 32 * 1024;

}  // namespace

DirReader::DirReader(int fd) : fd_(fd), buf_(new char[kBufferBytes]) {}

DirReader::~DirReader() { close(); }

DirReader::DirReader(DirReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      error_(other.error_),
      buf_(std::move(other.buf_)),
      used_(other.used_),
      pos_(other.pos_),
      done_(other.done_) {}

DirReader& DirReader::operator=(DirReader&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
        buf_ = std::move(other.buf_);
        used_ = other.used_;
        pos_ = other.pos_;
        done_ = other.done_;
    }
    return *this;
}

void DirReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool DirReader::next(Entry& out) {
    for (;;) {
        if (pos_ >= used_) {
            if (done_ || fd_ < 0) return false;
            ssize_t n;
            do {
                // Overwrites the buffer, which ends the life of names handed out earlier.
                n = ::getdents64(fd_, buf_.get(), kBufferBytes);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                // End and error are both final: later calls return false without reading again.
                done_ = true;
                if (n < 0) error_ = errno;
                return false;
            }
            used_ = static_cast<std::size_t>(n);
            pos_ = 0;
        }
        // The kernel aligns each record for the structure; the name ends with a NUL.
        const auto* d = reinterpret_cast<const struct dirent64*>(buf_.get() + pos_);
        // Advances before the dot check, so a skipped entry is not met again.
        pos_ += d->d_reclen;
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        out.name = std::string_view(name, std::strlen(name));
        out.type = d->d_type;
        return true;
    }
}

}  // namespace platform
