#include "platform/walker.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dir_reader.h"

namespace platform {

namespace {

struct Child {
    std::string name;
    unsigned char d_type;
};

struct Frame {
    std::optional<DirReader> dir;  // the listing's handle, or none once read ahead
    int held = -1;  // the folder opened again after its listing was read ahead
    std::vector<Child> buffered;  // entries read ahead when the listing's handle was closed early
    std::size_t next = 0;
    std::filesystem::path path;
    std::size_t depth = 0;
    int read_error = 0;  // a listing that failed while it was read ahead
    EntryInfo self;  // the folder as opened: what it must be when opened again
    bool entered_link = false;  // entered through a link listed as one (Links::Follow)
    bool via_link = false;  // reached through a link

    int fd() const { return dir ? dir->fd() : held; }
    // Entries are still to come from it.
    bool more() const { return dir || next < buffered.size() || read_error != 0; }
};

EntryType type_of(unsigned char d_type) {
    switch (d_type) {
        case DT_REG: return EntryType::File;
        case DT_DIR: return EntryType::Dir;
        case DT_LNK: return EntryType::Symlink;
        default: return EntryType::Other;
    }
}

}  // namespace

const std::optional<EntryInfo>& WalkEntry::metadata() const {
    if (!meta_loaded) {
        meta_loaded = true;
        meta = followed_link ? target_info(path) : entry_info(path);
    }
    return meta;
}

// Every folder below the start is opened relative to the folder that listed it, never
// through a link (unless one listed as a link is followed on purpose), and only when it is
// the folder that was listed: as `find -P` does, a folder swapped since is left out. A
// folder whose listing was read ahead to keep within the handle limit is opened again
// (from the folder below it through "..", else down from an open folder above) whenever
// an entry of it is handed out, so the caller can open that entry relative to it too.
struct Walker::Impl {
    std::filesystem::path start;
    std::size_t max_depth;
    std::size_t max_open;
    Links links = Links::Own;
    bool started = false;
    std::optional<WalkEntry> pending;  // a folder returned last, entered on the next call
    int pending_error = 0;  // why the pending folder's metadata could not be read
    std::vector<Frame> stack;
    std::size_t open_count = 0;
    int listing_fd = -1;  // the folder that listed the entry returned last

    static void close_frame(Frame& f) {
        if (f.dir) {
            // Read the rest of this folder into memory so its handle can go.
            DirReader::Entry e;
            while (f.dir->next(e)) f.buffered.push_back({std::string(e.name), e.type});
            f.read_error = f.dir->error();
            f.dir.reset();
        } else if (f.held >= 0) {
            ::close(f.held);
            f.held = -1;
        }
    }

    // Closes the oldest open folders, never `keep`, until at most `limit` are open.
    void close_oldest(std::size_t limit, const Frame* keep) {
        for (auto& f : stack) {
            if (open_count <= limit) return;
            if (&f == keep || f.fd() < 0) continue;
            close_frame(f);
            --open_count;
        }
    }

    // A descriptor of the folder of frame `k`, opened again and checked to be the folder it
    // was; -1 with errno set.
    int reopen(std::size_t k) {
        const Frame& f = stack[k];
        if (k == 0) return open_known_dir(start, f.self.id());
        int parent = stack[k - 1].fd();
        int temporary = -1;
        if (parent < 0 && (parent = temporary = reopen(k - 1)) < 0) return -1;
        const int fd = open_listed_dir(parent, f.path.filename().c_str(), f.self, f.entered_link);
        const int error = errno;
        if (temporary >= 0) ::close(temporary);
        errno = error;
        return fd;
    }

    std::optional<WalkItem> descend(WalkEntry dir) {
        Frame f;
        int fd = -1;
        if (!dir.meta) {
            errno = pending_error != 0 ? pending_error : ENOENT;
        } else if (dir.depth == 0) {
            // The start as first() read it.
            fd = open_known_dir(start, dir.meta->id(), &f.self);
        } else {
            // Within the limit, counting the new folder, unless only its parent is open: the
            // parent is closed once the folder is open relative to it.
            close_oldest(max_open - 1, &stack.back());
            f.entered_link = links == Links::Follow && dir.is_link;
            fd = open_listed_dir(stack.back().fd(), dir.path.filename().c_str(), *dir.meta, f.entered_link, &f.self);
        }
        if (fd < 0) return WalkItem{std::nullopt, WalkError{dir.path, dir.depth, errno, WalkError::Stage::Open}};
        if (links == Links::Follow) f.via_link = dir.depth == 0 ? dir.followed_link : dir.via_link || dir.is_link;
        f.dir.emplace(fd);
        f.path = std::move(dir.path);
        f.depth = dir.depth;
        stack.push_back(std::move(f));
        ++open_count;
        close_oldest(max_open, &stack.back());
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
        listing_fd = -1;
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
            // The folder that listed the entry is open while the entry is read and handed out.
            if (top.fd() < 0) {
                top.held = reopen(stack.size() - 1);
                if (top.held < 0) {
                    WalkError err{top.path, top.depth, errno, WalkError::Stage::Read};
                    pop();
                    return WalkItem{std::nullopt, err};
                }
                ++open_count;
                close_oldest(max_open, &top);
            }
            WalkEntry e;
            e.path = top.path / child.name;
            e.depth = top.depth + 1;
            if (links == Links::Follow) {
                follow(e, top, child.name.c_str());
                if (e.is_dir() && !e.loop && e.depth < max_depth) {
                    pending = e;
                    pending_error = 0;
                }
                listing_fd = top.fd();
                return WalkItem{std::move(e), std::nullopt};
            }
            // The entry's own metadata, read through the open folder (which saves the kernel a
            // lookup of the whole path): nearly every caller wants a file's size, and a folder
            // is entered only if it is still the one read here.
            e.meta_loaded = true;
            e.meta = entry_info_at(top.fd(), child.name.c_str());
            const int meta_error = e.meta ? 0 : errno;
            if (e.meta) e.type = e.meta->kind;
            else if (child.d_type == DT_UNKNOWN) return WalkItem{std::nullopt, WalkError{e.path, e.depth, meta_error}};
            else e.type = type_of(child.d_type);
            if (e.is_dir() && e.depth < max_depth) {
                pending = e;
                pending_error = meta_error;
            }
            listing_fd = top.fd();
            return WalkItem{std::move(e), std::nullopt};
        }
    }

    // Reads the entry and what it leads to; an entry that vanished is reported as Other and
    // a link that leads nowhere as a link, for the caller to fail on.
    void follow(WalkEntry& e, const Frame& parent, const char* name) {
        e.via_link = parent.via_link;
        e.own = entry_info_at(parent.fd(), name);
        e.meta_loaded = true;
        if (!e.own) return;
        e.is_link = e.own->is_link();
        e.meta = e.is_link ? target_info_at(parent.fd(), name) : e.own;
        e.type = e.meta ? e.meta->kind : e.own->kind;
        if (!e.is_dir()) return;
        for (const auto& f : stack) e.loop = e.loop || f.self.same_file(*e.meta);
    }

    // Leaves the folder on top. Its parent, when its listing was read ahead and it has entries
    // to come, is opened again through the folder's "..", while that is still at hand.
    void pop() {
        Frame& top = stack.back();
        if (stack.size() >= 2) {
            Frame& parent = stack[stack.size() - 2];
            if (parent.fd() < 0 && parent.more() && top.fd() >= 0) {
                parent.held = open_listed_dir(top.fd(), "..", parent.self);
                if (parent.held >= 0) ++open_count;
            }
        }
        if (top.fd() >= 0) --open_count;
        if (top.held >= 0) ::close(top.held);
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
Walker::~Walker() {
    for (auto& f : impl_->stack)
        if (f.held >= 0) ::close(f.held);
}

std::optional<WalkItem> Walker::next() { return impl_->next(); }
void Walker::skip_current_dir() {
    impl_->listing_fd = -1;
    impl_->skip_current_dir();
}
int Walker::dir_fd() const { return impl_->listing_fd; }

}  // namespace platform
