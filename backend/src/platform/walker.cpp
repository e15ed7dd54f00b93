#include "platform/walker.h"

#include <dirent.h>

#include <cerrno>

#include "platform/dir_reader.h"

namespace platform {

namespace {

struct Child {
    std::string name;
    unsigned char d_type;
};

struct Frame {
    std::optional<DirReader> dir;  // open handle, or none once buffered
    std::vector<Child> buffered;  // entries read ahead when the handle was closed early
    std::size_t next = 0;
    std::filesystem::path path;
    std::size_t depth = 0;
    int read_error = 0;  // a listing that failed while it was read ahead
    std::uint64_t device = 0;  // the folder's identity (Links::Follow only)
    std::uint64_t inode = 0;
    bool via_link = false;  // reached through a link
};

}  // namespace

const std::optional<EntryInfo>& WalkEntry::metadata() const {
    if (!meta_loaded) {
        meta_loaded = true;
        meta = followed_link ? target_info(path) : entry_info(path);
    }
    return meta;
}

struct Walker::Impl {
    std::filesystem::path start;
    std::size_t max_depth;
    std::size_t max_open;
    Links links = Links::Own;
    bool started = false;
    std::optional<WalkEntry> pending;  // a folder returned last, entered on the next call
    std::vector<Frame> stack;
    std::size_t open_count = 0;

    void close_oldest_open() {
        for (auto& f : stack) {
            if (!f.dir) continue;
            // Read the rest of this folder into memory so its handle can go.
            DirReader::Entry e;
            while (f.dir->next(e)) f.buffered.push_back({std::string(e.name), e.type});
            f.read_error = f.dir->error();
            f.dir.reset();
            --open_count;
            return;
        }
    }

    std::optional<WalkItem> descend(WalkEntry dir) {
        if (open_count >= max_open) close_oldest_open();
        // Listing a folder must not make it look recently used: the scans report access ages.
        const int fd = open_dir_keeping_atime(dir.path);
        if (fd < 0) return WalkItem{std::nullopt, WalkError{dir.path, dir.depth, errno, WalkError::Stage::Open}};
        DirReader d(fd);
        Frame f;
        if (links == Links::Follow) {
            auto self = open_info(fd);
            if (!self) return WalkItem{std::nullopt, WalkError{dir.path, dir.depth, errno, WalkError::Stage::Open}};
            f.device = self->device;
            f.inode = self->inode;
            f.via_link = dir.depth == 0 ? dir.followed_link : dir.via_link || dir.is_link;
        }
        ++open_count;
        f.dir.emplace(std::move(d));
        f.path = std::move(dir.path);
        f.depth = dir.depth;
        stack.push_back(std::move(f));
        return std::nullopt;
    }

    std::optional<WalkItem> first() {
        started = true;
        WalkEntry e;
        e.path = start;
        e.depth = 0;
        auto st = entry_info(start);
        if (!st) return WalkItem{std::nullopt, WalkError{start, 0, errno}};
        if (links == Links::Follow) e.own = st;
        if (st->is_link()) {
            st = target_info(start);
            if (!st) return WalkItem{std::nullopt, WalkError{start, 0, errno}};
            e.followed_link = true;
            e.is_link = true;
        }
        e.type = st->kind;
        e.meta_loaded = true;
        e.meta = st;
        if (e.is_dir() && max_depth > 0) pending = e;
        return WalkItem{std::move(e), std::nullopt};
    }

    std::optional<WalkItem> next() {
        if (!started) return first();
        for (;;) {
            if (pending) {
                WalkEntry dir = std::move(*pending);
                pending.reset();
                if (auto err = descend(std::move(dir))) return err;
            }
            if (stack.empty()) return std::nullopt;
            Frame& top = stack.back();
            Child child;
            bool have = false;
            if (top.next < top.buffered.size()) {
                child = std::move(top.buffered[top.next++]);
                have = true;
            } else if (top.read_error != 0) {
                WalkError err{top.path, top.depth, top.read_error, WalkError::Stage::Read};
                pop();
                return WalkItem{std::nullopt, err};
            } else if (top.dir) {
                DirReader::Entry d;
                if (top.dir->next(d)) {
                    child = {std::string(d.name), d.type};
                    have = true;
                } else if (top.dir->error() != 0) {
                    WalkError err{top.path, top.depth, top.dir->error(), WalkError::Stage::Read};
                    pop();
                    return WalkItem{std::nullopt, err};
                }
            }
            if (!have) {
                pop();
                continue;
            }
            WalkEntry e;
            e.path = top.path / child.name;
            e.depth = top.depth + 1;
            if (links == Links::Follow) {
                follow(e, top);
                if (e.is_dir() && !e.loop && e.depth < max_depth) pending = e;
                return WalkItem{std::move(e), std::nullopt};
            }
            switch (child.d_type) {
                case DT_REG: e.type = EntryType::File; break;
                case DT_DIR: e.type = EntryType::Dir; break;
                case DT_LNK: e.type = EntryType::Symlink; break;
                case DT_UNKNOWN: {
                    const auto& m = e.metadata();
                    if (!m) return WalkItem{std::nullopt, WalkError{e.path, e.depth, errno}};
                    e.type = m->kind;
                    break;
                }
                default: e.type = EntryType::Other;
            }
            // Nearly every caller wants a file's size: a stat relative to the open folder
            // saves the kernel a lookup of the whole path.
            if (e.is_file() && top.dir) {
                e.meta_loaded = true;
                e.meta = entry_info_at(top.dir->fd(), child.name.c_str());
            }
            if (e.is_dir() && e.depth < max_depth) pending = e;
            return WalkItem{std::move(e), std::nullopt};
        }
    }

    // Reads the entry and what it leads to; an entry that vanished is reported as Other and
    // a link that leads nowhere as a link, for the caller to fail on.
    void follow(WalkEntry& e, const Frame& parent) {
        e.via_link = parent.via_link;
        e.own = entry_info(e.path);
        e.meta_loaded = true;
        if (!e.own) return;
        e.is_link = e.own->is_link();
        e.meta = e.is_link ? target_info(e.path) : e.own;
        e.type = e.meta ? e.meta->kind : e.own->kind;
        if (!e.is_dir()) return;
        for (const auto& f : stack) e.loop = e.loop || (f.device == e.meta->device && f.inode == e.meta->inode);
    }

    void pop() {
        if (stack.back().dir) --open_count;
        stack.pop_back();
    }

    void skip_current_dir() {
        if (pending) pending.reset();
        else if (!stack.empty()) pop();
    }
};

Walker::Walker(std::filesystem::path start, std::size_t max_depth, std::size_t max_open, Links links)
    : impl_(std::make_unique<Impl>()) {
    impl_->links = links;
    impl_->start = std::move(start);
    impl_->max_depth = max_depth;
    impl_->max_open = max_open == 0 ? 1 : max_open;
}
Walker::~Walker() = default;

std::optional<WalkItem> Walker::next() { return impl_->next(); }
void Walker::skip_current_dir() { impl_->skip_current_dir(); }

}  // namespace platform
