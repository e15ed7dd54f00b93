#include "duplicates/content.h"

#include <tbb/parallel_for.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/files.h"

namespace duplicates {

namespace {

constexpr std::size_t kPrefixBytes = 4096;

// Blocks grow so that files which differ early cost little, while files read to the end
// are read in fewer requests; blocks stay small enough to be compared while in the cache.
constexpr std::size_t kFirstBlock = 64 * 1024;
constexpr std::size_t kLargestBlock = 256 * 1024;

// Buffer memory of one call, whatever the number of files: the blocks kept of the first
// members of the parts a class splits into (beyond them, blocks are read again).
constexpr std::size_t kPoolBytes = 4 * 1024 * 1024;

// Each reading thread reads into its own buffer, which stays in that core's cache.
char* thread_buffer() {
    thread_local std::unique_ptr<char[]> buf(new char[kLargestBlock]);
    return buf.get();
}

// Files kept open between blocks by all comparisons together; beyond them a file is opened
// for each block, so a group of any size cannot exhaust the process's descriptors. The
// folders the files are opened in are kept open the same way.
std::atomic<int> held_files{0};
std::atomic<int> held_folders{0};

bool reserve(std::atomic<int>& held_now, int most) {
    int held = held_now.load(std::memory_order_relaxed);
    while (held < most)
        if (held_now.compare_exchange_weak(held, held + 1, std::memory_order_relaxed)) return true;
    return false;
}

std::uint64_t xxh3(const char* data, std::size_t len) { return XXH3_64bits(data, len); }

std::function<void(const std::string&)>& open_hook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

const char* name_of(const ListedFile& f) { return f.path.c_str() + f.name_at; }

// The folder that listed the file, opened again by its path; -1 unless it is still that
// folder. A root of the search may be a link to its folder.
int open_folder(const ListedFile& f) {
    const std::string folder = f.path.substr(0, f.name_at);
    return platform::open_known_dir(folder.empty() ? "." : folder, f.folder);
}

// The folders that listed the files of one comparison, each opened (and checked) once and
// kept open while it runs, as many as all comparisons together may hold; beyond them a
// folder is opened for each file.
class Folders {
public:
    Folders() = default;
    ~Folders() {
        for (const auto& [id, fd] : open_) {
            platform::close_fd(fd);
            held_folders.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    // A descriptor of the folder that listed `f`, or -1; `own` tells the caller to close it.
    int of(const ListedFile& f, bool& own) {
        own = false;
        {
            std::lock_guard lock(mutex_);
            if (auto it = open_.find(f.folder); it != open_.end()) return it->second;
        }
        const int fd = open_folder(f);
        if (fd >= 0 && reserve(held_folders, kMostFoldersHeldOpen)) {
            std::lock_guard lock(mutex_);
            if (open_.try_emplace(f.folder, fd).second) return fd;
            held_folders.fetch_sub(1, std::memory_order_relaxed);
        }
        own = fd >= 0;
        return fd;
    }

private:
    std::mutex mutex_;
    std::unordered_map<platform::FileId, int, platform::FileIdHash> open_;
};

// Never waits: a file replaced by a named pipe since the walk listed it is left out, and
// so is one replaced by a link, wherever it leads. The file is opened in its folder as
// `folders` holds it, when given.
int open_for_content(const ListedFile& f, std::uint64_t size, Folders* folders = nullptr) {
    if (const auto& hook = open_hook()) hook(f.path);
    bool own = true;
    const int folder = folders ? folders->of(f, own) : open_folder(f);
    if (folder < 0) return -1;
    platform::EntryInfo listed;
    listed.kind = platform::EntryKind::File;
    listed.device = f.file.device;
    listed.inode = f.file.inode;
    listed.size = size;
    const int fd = platform::open_listed_file(folder, name_of(f), listed, f.link);
    if (own) platform::close_fd(folder);
    return fd;
}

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
    Splitter(const std::vector<ListedFile>& files, std::uint64_t size, const BlockHash& hash)
        : files_(files), size_(size), hash_(hash), fds_(files.size(), -1) {}
    ~Splitter() {
        for (std::size_t m = 0; m < fds_.size(); ++m) release(m);
    }
    Splitter(const Splitter&) = delete;
    Splitter& operator=(const Splitter&) = delete;

    // One block of member `m`; false when it cannot be read in full (the file vanished or
    // shrank since its last block, or fails to read).
    bool read(std::size_t m, char* buf, std::size_t len, std::uint64_t offset) {
        int fd = fds_[m];
        if (fd < 0) {
            fd = open_for_content(files_[m], size_, &folders_);
            if (fd < 0) return false;
            if (reserve(held_files, kMostFilesHeldOpen)) fds_[m] = fd;
        }
        const bool ok = platform::read_exact_at(fd, buf, len, offset);
        if (fds_[m] != fd) platform::close_fd(fd);
        if (!ok) release(m);
        return ok;
    }

    void release(std::size_t m) {
        if (fds_[m] < 0) return;
        platform::close_fd(fds_[m]);
        fds_[m] = -1;
        held_files.fetch_sub(1, std::memory_order_relaxed);
    }

    // A file read through a handle kept open must still be found under its path at the
    // end, itself: one removed or replaced meanwhile (by a link to it, say) is left out.
    bool still_there(std::size_t m) {
        if (fds_[m] < 0) return true;
        const ListedFile& f = files_[m];
        const auto now = f.link ? platform::target_info(f.path) : platform::entry_info(f.path);
        return now && now->is_file() && now->id() == f.file;
    }

    // Splits the class `w` on its `len`-byte block at w.offset into parts of equal blocks.
    //
    // The class's first readable member opens the first part. All other members are then
    // read side by side, each compared with that part's block (most files of a class
    // usually stay together) and hashed only when they differ, so that one pass over the
    // class has no buffer per file. Those that differ are then placed in input order by
    // hash; a file joins a part only after a byte comparison with the part's first member,
    // reading the two blocks again where they are not kept.
    std::vector<Part> split(const Work& w, std::size_t len) {
        // Slot 0 and 1 take blocks read again; the others keep first members' blocks.
        const std::size_t slots = std::min(kPoolBytes / len, w.members.size() + 2);
        const std::size_t keep_at_most = slots - 2;
        use_pool(slots, len);
        std::size_t kept = 0;

        std::vector<Part> parts;
        std::size_t first = 0;
        for (; first < w.members.size() && parts.empty(); ++first) {
            char* buf = slot(2);
            if (!read(w.members[first], buf, len, w.offset)) continue;
            parts.push_back(Part{{w.members[first]}, hash_(buf, len), 2});
            ++kept;
        }
        if (first >= w.members.size()) return parts;

        struct Read {
            bool ok = false;
            bool joined = false;  // equal to the first part
            std::uint64_t hash = 0;
        };
        const char* lead = slot(2);
        std::vector<Read> reads(w.members.size() - first);
        tbb::parallel_for(std::size_t{0}, reads.size(), [&](std::size_t i) {
            Read& r = reads[i];
            char* buf = thread_buffer();
            r.ok = read(w.members[first + i], buf, len, w.offset);
            if (!r.ok) return;
            r.joined = std::memcmp(lead, buf, len) == 0;
            if (!r.joined) r.hash = hash_(buf, len);
        });

        std::unordered_multimap<std::uint64_t, std::size_t> by_hash;
        for (std::size_t i = 0; i < reads.size(); ++i) {
            const Read& r = reads[i];
            const std::size_t m = w.members[first + i];
            if (!r.ok) continue;
            if (r.joined) {
                parts[0].members.push_back(m);
                continue;
            }
            // Blocks that differ from the first part's: equal hashes are checked byte for byte.
            auto [lo, hi] = by_hash.equal_range(r.hash);
            bool have = false;  // this file's block is in slot 1
            int into = -1;
            for (auto it = lo; it != hi && into < 0; ++it) {
                if (!have && !(have = read(m, slot(1), len, w.offset))) break;
                if (same_bytes(parts[it->second], slot(1), len, w.offset)) into = static_cast<int>(it->second);
            }
            if (into >= 0) {
                parts[into].members.push_back(m);
                continue;
            }
            if (lo != hi && !have) continue;  // could not be read again: left out
            int keep = -1;
            if (kept < keep_at_most && (have || read(m, slot(1), len, w.offset))) {
                keep = static_cast<int>(2 + kept++);
                std::memcpy(slot(keep), slot(1), len);
            }
            by_hash.emplace(r.hash, parts.size());
            parts.push_back(Part{{m}, r.hash, keep});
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
        return read(p.members.front(), again, len, offset) && std::memcmp(again, buf, len) == 0;
    }

    const std::vector<ListedFile>& files_;
    Folders folders_;
    std::uint64_t size_;
    const BlockHash& hash_;
    std::vector<int> fds_;  // per member: its handle while kept open, else -1
    std::unique_ptr<char[]> pool_;
    std::size_t pool_bytes_ = 0;
    std::size_t len_ = 0;
};

}  // namespace

void set_open_hook(std::function<void(const std::string&)> hook) { open_hook() = std::move(hook); }

std::optional<std::string> read_prefix(const ListedFile& file, std::uint64_t size) {
    int fd = open_for_content(file, size);
    if (fd < 0) return std::nullopt;
    std::string key(kPrefixBytes, '\0');
    const auto n = platform::read_some(fd, key.data(), key.size());
    platform::close_fd(fd);
    if (!n) return std::nullopt;
    key.resize(*n);
    return key;
}

PrefixKey prefix_key(std::string_view prefix) {
    const XXH128_hash_t h = XXH3_128bits(prefix.data(), prefix.size());
    return PrefixKey{h.low64, h.high64, prefix.size(), std::string(prefix.substr(0, 8))};
}

std::vector<std::vector<std::size_t>> equal_classes(const std::vector<ListedFile>& files, std::uint64_t size,
                                                    std::uint64_t known_equal) {
    return equal_classes(files, size, known_equal, xxh3);
}

std::vector<std::vector<std::size_t>> equal_classes(const std::vector<ListedFile>& files, std::uint64_t size,
                                                    std::uint64_t known_equal, const BlockHash& hash) {
    std::vector<std::vector<std::size_t>> out;
    if (files.size() < 2) return out;
    Splitter splitter(files, size, hash);
    std::vector<Work> stack;
    {
        Work all{{}, std::min(known_equal, size), kFirstBlock};
        for (std::size_t i = 0; i < files.size(); ++i) all.members.push_back(i);
        stack.push_back(std::move(all));
    }
    // Depth first: one class is followed to its end or its split before the next, so the
    // work held is the member lists alone.
    while (!stack.empty()) {
        Work w = std::move(stack.back());
        stack.pop_back();
        if (w.offset >= size) {
            std::vector<std::size_t> present;
            for (auto m : w.members) {
                if (splitter.still_there(m)) present.push_back(m);
                splitter.release(m);
            }
            if (present.size() >= 2) out.push_back(std::move(present));
            continue;
        }
        const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(w.block, size - w.offset));
        auto parts = splitter.split(w, len);
        const std::size_t grown = std::min(w.block * 2, kLargestBlock);
        // Pushed in reverse so that classes are followed in order of their first member.
        for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
            if (it->members.size() >= 2) {
                stack.push_back(Work{std::move(it->members), w.offset + len, grown});
            } else {
                for (auto m : it->members) splitter.release(m);
            }
        }
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return out;
}

}  // namespace duplicates
