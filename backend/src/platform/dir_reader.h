#pragma once
// Reading a folder's entries straight from the kernel (getdents64) through the descriptor
// that opened it. The C library's directory streams look at the folder once more on
// opening (a status and two descriptor-flag calls), which on a walk of a million files is
// a system call in three; this reader adds none to the open and the reads.
#include <cstddef>
#include <memory>
#include <string_view>

namespace platform {

class DirReader {
public:
    // Takes ownership of `fd`, a folder opened for reading, and closes it when destroyed.
    explicit DirReader(int fd);
    ~DirReader();
    DirReader(DirReader&& other) noexcept;
    DirReader& operator=(DirReader&& other) noexcept;
    DirReader(const DirReader&) = delete;
    DirReader& operator=(const DirReader&) = delete;

    struct Entry {
        std::string_view name;  // valid until the next call of next()
        unsigned char type;  // the d_type the file system reports (DT_UNKNOWN when it does not)
    };

    // The next entry in the order the file system lists them, "." and ".." left out; false at
    // the end of the listing or on an error (then error() is the errno).
    bool next(Entry& out);
    int error() const { return error_; }
    int fd() const { return fd_; }

private:
    void close();

    int fd_ = -1;
    int error_ = 0;
    std::unique_ptr<char[]> buf_;
    std::size_t used_ = 0;  // bytes the last read filled
    std::size_t pos_ = 0;  // the next record in the buffer
    bool done_ = false;
};

}  // namespace platform
