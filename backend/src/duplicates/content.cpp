#include "duplicates/content.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace duplicates {

namespace {

constexpr std::size_t kPrefixBytes = 4096;
constexpr std::size_t kChunkBytes = 256 * 1024;

// Handles kept open across chunks by all comparisons together. Beyond this a file is
// reopened for each chunk, so a group of thousands of same-size files cannot exhaust the
// process's descriptor limit.
constexpr int kHeldHandleBudget = 256;
std::atomic<int> held_handles{0};

bool reserve_handle() {
    int held = held_handles.load(std::memory_order_relaxed);
    while (held < kHeldHandleBudget) {
        if (held_handles.compare_exchange_weak(held, held + 1, std::memory_order_relaxed)) return true;
    }
    return false;
}

void release_handle() { held_handles.fetch_sub(1, std::memory_order_relaxed); }

// Reads exactly `len` bytes at `offset`; false on an error or an early end of file.
bool read_exact(int fd, char* buf, std::size_t len, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = ::pread(fd, buf + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One file under comparison: an open handle when the budget allowed one, else reopened
// for every chunk.
struct Source {
    const std::filesystem::path* path = nullptr;
    int fd = -1;
    bool held = false;

    bool read(char* buf, std::size_t len, std::uint64_t offset) {
        if (fd >= 0) return read_exact(fd, buf, len, offset);
        if (!held && reserve_handle()) held = true;
        int f = open_for_reading(*path);
        if (f < 0) return false;
        bool ok = read_exact(f, buf, len, offset);
        if (held) fd = f;
        else ::close(f);
        return ok;
    }

    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (held) release_handle();
        held = false;
    }
};

}  // namespace

int open_for_reading(const std::filesystem::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    // O_NOATIME is refused with EPERM on files the caller does not own.
    if (fd < 0 && errno == EPERM) fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    return fd;
}

std::optional<std::string> read_prefix(const std::filesystem::path& p) {
    int fd = open_for_reading(p);
    if (fd < 0) return std::nullopt;
    std::string key(kPrefixBytes, '\0');
    ssize_t n;
    do {
        n = ::read(fd, key.data(), key.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return std::nullopt;
    key.resize(static_cast<std::size_t>(n));
    return key;
}

std::vector<std::vector<std::size_t>> equal_classes(const std::vector<std::filesystem::path>& paths,
                                                    std::uint64_t size, std::uint64_t known_equal) {
    std::vector<Source> sources(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) sources[i].path = &paths[i];

    struct Work {
        std::vector<std::size_t> members;
        std::uint64_t offset;
    };
    std::vector<Work> stack;
    std::vector<std::vector<std::size_t>> out;
    if (paths.size() >= 2) {
        Work all{{}, std::min(known_equal, size)};
        for (std::size_t i = 0; i < paths.size(); ++i) all.members.push_back(i);
        stack.push_back(std::move(all));
    }

    // The first chunk of each subclass met at the current offset, and the one being read.
    std::vector<std::vector<char>> reps;
    std::vector<char> scratch;
    while (!stack.empty()) {
        Work w = std::move(stack.back());
        stack.pop_back();
        for (;;) {
            if (w.members.size() < 2) {
                for (auto m : w.members) sources[m].close();
                break;
            }
            if (w.offset >= size) {
                for (auto m : w.members) sources[m].close();
                out.push_back(std::move(w.members));
                break;
            }
            const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, size - w.offset));
            std::vector<std::vector<std::size_t>> parts;
            std::size_t used = 0;
            for (auto m : w.members) {
                if (scratch.size() < len) scratch.resize(len);
                if (!sources[m].read(scratch.data(), len, w.offset)) {
                    sources[m].close();
                    continue;
                }
                std::size_t k = 0;
                while (k < used && std::memcmp(reps[k].data(), scratch.data(), len) != 0) ++k;
                if (k == used) {
                    if (reps.size() <= used) reps.emplace_back();
                    std::swap(reps[used], scratch);
                    ++used;
                    parts.emplace_back();
                }
                parts[k].push_back(m);
            }
            w.offset += len;
            if (parts.size() == 1) {
                w.members = std::move(parts.front());
                continue;
            }
            for (auto& p : parts) {
                if (p.size() < 2) {
                    for (auto m : p) sources[m].close();
                } else {
                    stack.push_back(Work{std::move(p), w.offset});
                }
            }
            break;
        }
    }
    for (auto& s : sources) s.close();
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return out;
}

}  // namespace duplicates
