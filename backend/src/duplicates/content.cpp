#include "duplicates/content.h"

#include <fcntl.h>
#include <tbb/parallel_for.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace duplicates {

namespace {

constexpr std::size_t kPrefixBytes = 4096;

// Blocks grow so that files which differ early cost little, while files read to the end
// are read in fewer requests; blocks stay small enough to be compared while in the cache.
constexpr std::size_t kFirstBlock = 64 * 1024;
constexpr std::size_t kLargestBlock = 256 * 1024;

// Buffer memory of one call, whatever the number of files: blocks read side by side plus
// the blocks kept of classes' first members. At the largest block it still lets several
// files be read at once.
constexpr std::size_t kPoolBytes = 4 * 1024 * 1024;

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

// Each reading thread reads into its own buffer, which stays in that core's cache; a block
// is copied out only when it is still needed after the batch's reads.
char* thread_buffer(std::size_t len) {
    thread_local std::unique_ptr<char[]> buf;
    thread_local std::size_t cap = 0;
    if (cap < len) {
        buf.reset(new char[kLargestBlock]);
        cap = kLargestBlock;
    }
    return buf.get();
}

// One block of one file. The file is open only for the read, so the number of open files
// is bounded by the number of reads in flight, and a file that vanished or shrank since its
// last block fails here and is left out.
bool read_block(const std::filesystem::path& p, char* buf, std::size_t len, std::uint64_t offset) {
    int fd = open_for_reading(p);
    if (fd < 0) return false;
    bool ok = read_exact(fd, buf, len, offset);
    ::close(fd);
    return ok;
}

std::uint64_t xxh3(const char* data, std::size_t len) { return XXH3_64bits(data, len); }

// Files (indices into the caller's paths) whose bytes before `offset` are equal.
struct Work {
    std::vector<std::size_t> members;
    std::uint64_t offset;
    std::size_t block;
};

// A class being formed from one block: its members so far, the block's hash, and the pool
// slot holding its first member's block (-1: not kept, read again when needed).
struct Part {
    std::vector<std::size_t> members;
    std::uint64_t hash;
    int slot;
};

class Splitter {
public:
    Splitter(const std::vector<std::filesystem::path>& paths, const BlockHash& hash) : paths_(paths), hash_(hash) {}

    // Splits the class `w` on its `len`-byte block at w.offset into parts of equal blocks.
    std::vector<Part> split(const Work& w, std::size_t len) {
        // Slot 0 takes a first member's block read again; up to a quarter of the rest keep
        // first members' blocks; the others take the blocks read side by side.
        const std::size_t slots = std::min(kPoolBytes / len, w.members.size() + 1);
        const std::size_t keep_at_most = std::max<std::size_t>(1, (slots - 1) / 4);
        use_pool(slots, len);
        std::vector<int> free_slots;
        for (std::size_t s = slots; s-- > 1;) free_slots.push_back(static_cast<int>(s));
        std::size_t kept = 0;

        std::vector<Part> parts;
        std::unordered_multimap<std::uint64_t, std::size_t> by_hash;
        struct Read {
            std::size_t member;
            int slot;
            bool ok = false;
            std::uint64_t hash = 0;
            int joined = -1;  // a part of an earlier batch whose kept block is equal
        };
        std::vector<Read> batch;
        std::vector<std::size_t> unkept;
        int likely = -1;  // the largest part whose first block is kept
        std::size_t next = 0;
        while (next < w.members.size()) {
            const std::size_t before = parts.size();
            batch.clear();
            while (next < w.members.size() && !free_slots.empty()) {
                batch.push_back(Read{w.members[next++], free_slots.back()});
                free_slots.pop_back();
            }
            // Read, hash and compare with the kept blocks side by side: the parts and the
            // hash index are only read here.
            auto one = [&](Read& r) {
                char* buf = thread_buffer(len);
                r.ok = read_block(paths_[r.member], buf, len, w.offset);
                if (!r.ok) return;
                // Most files of a class usually stay together: comparing with the largest
                // part first spares hashing them.
                if (likely >= 0 && std::memcmp(slot(parts[likely].slot), buf, len) == 0) {
                    r.joined = likely;
                    return;
                }
                r.hash = hash_(buf, len);
                auto [lo, hi] = by_hash.equal_range(r.hash);
                for (auto it = lo; it != hi; ++it) {
                    const Part& p = parts[it->second];
                    if (p.slot < 0 || static_cast<int>(it->second) == likely) continue;
                    if (std::memcmp(slot(p.slot), buf, len) == 0) {
                        r.joined = static_cast<int>(it->second);
                        return;
                    }
                }
                std::memcpy(slot(r.slot), buf, len);  // still needed when placing it below
            };
            if (batch.size() == 1) {
                one(batch.front());
            } else {
                tbb::parallel_for(std::size_t{0}, batch.size(), [&](std::size_t i) { one(batch[i]); });
            }
            // Then placed in input order, so that every part keeps its members in that order.
            // A part begun in this batch has its block in memory until the batch ends.
            for (auto& r : batch) {
                if (!r.ok) {
                    free_slots.push_back(r.slot);
                    continue;
                }
                int into = r.joined;
                auto [lo, hi] = by_hash.equal_range(r.hash);
                for (auto it = lo; it != hi && into < 0; ++it) {
                    const Part& p = parts[it->second];
                    if (it->second < before && p.slot >= 0) continue;  // compared above
                    if (same_bytes(p, slot(r.slot), len, w.offset)) into = static_cast<int>(it->second);
                }
                if (into >= 0) {
                    parts[into].members.push_back(r.member);
                    free_slots.push_back(r.slot);
                    continue;
                }
                by_hash.emplace(r.hash, parts.size());
                if (kept < keep_at_most) {
                    ++kept;
                } else {
                    unkept.push_back(parts.size());
                }
                parts.push_back(Part{{r.member}, r.hash, r.slot});
            }
            for (auto i : unkept) {
                free_slots.push_back(parts[i].slot);
                parts[i].slot = -1;
            }
            unkept.clear();
            for (std::size_t i = 0; i < parts.size(); ++i)
                if (parts[i].slot >= 0 && (likely < 0 || parts[i].members.size() > parts[likely].members.size()))
                    likely = static_cast<int>(i);
        }
        return parts;
    }

private:
    void use_pool(std::size_t slots, std::size_t len) {
        len_ = len;
        // Left uninitialised: only the slots used are touched.
        if (slots * len > pool_bytes_) {
            pool_bytes_ = slots * len;
            pool_.reset(new char[pool_bytes_]);
        }
    }

    char* slot(int s) { return pool_.get() + static_cast<std::size_t>(s) * len_; }

    // Byte comparison with the part's first member: no hash collision can join two files.
    bool same_bytes(const Part& p, const char* buf, std::size_t len, std::uint64_t offset) {
        if (p.slot >= 0) return std::memcmp(slot(p.slot), buf, len) == 0;
        char* again = slot(0);
        return read_block(paths_[p.members.front()], again, len, offset) && std::memcmp(again, buf, len) == 0;
    }

    const std::vector<std::filesystem::path>& paths_;
    const BlockHash& hash_;
    std::unique_ptr<char[]> pool_;
    std::size_t pool_bytes_ = 0;
    std::size_t len_ = 0;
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

PrefixKey prefix_key(std::string_view prefix) {
    const XXH128_hash_t h = XXH3_128bits(prefix.data(), prefix.size());
    return PrefixKey{h.low64, h.high64, prefix.size(), std::string(prefix.substr(0, 8))};
}

std::vector<std::vector<std::size_t>> equal_classes(const std::vector<std::filesystem::path>& paths,
                                                    std::uint64_t size, std::uint64_t known_equal) {
    return equal_classes(paths, size, known_equal, xxh3);
}

std::vector<std::vector<std::size_t>> equal_classes(const std::vector<std::filesystem::path>& paths,
                                                    std::uint64_t size, std::uint64_t known_equal,
                                                    const BlockHash& hash) {
    std::vector<std::vector<std::size_t>> out;
    if (paths.size() < 2) return out;
    Splitter splitter(paths, hash);
    std::vector<Work> stack;
    {
        Work all{{}, std::min(known_equal, size), kFirstBlock};
        for (std::size_t i = 0; i < paths.size(); ++i) all.members.push_back(i);
        stack.push_back(std::move(all));
    }
    // Depth first: one class is followed to its end or its split before the next, so the
    // work held is the member lists alone.
    while (!stack.empty()) {
        Work w = std::move(stack.back());
        stack.pop_back();
        if (w.offset >= size) {
            out.push_back(std::move(w.members));
            continue;
        }
        const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(w.block, size - w.offset));
        auto parts = splitter.split(w, len);
        const std::size_t grown = std::min(w.block * 2, kLargestBlock);
        // Pushed in reverse so that classes are followed in order of their first member.
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            if (it->members.size() >= 2) stack.push_back(Work{std::move(it->members), w.offset + len, grown});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return out;
}

}  // namespace duplicates
