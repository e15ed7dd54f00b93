#pragma once
// The in-folder walk the scan and the finders measure with: depth first in listing order,
// sub-folders walked on the worker pool and their results joined back in walk order, so
// one huge tree does not become a sequential bottleneck; the files of one huge folder are
// read on the pool as well, a run of them per task. Folders are listed without refreshing
// their access times; links below the start are not followed and entries that cannot be
// read are skipped. Each folder below the start is opened relative to the folder that
// listed it, never through a link, and only when it is still the folder that was listed
// (as `find -P` does): one swapped since is left out. A folder stays open while its own
// sub-folders are walked, so a walk holds an open folder for each level a busy worker is in.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "platform/dir_reader.h"
#include "platform/files.h"

namespace platform {

// One folder's entries as listed: its regular files and, when asked for, its sub-folders,
// in listing order; the names packed in one buffer, so a folder of 300,000 files costs
// one allocation for its names rather than one per name.
struct FolderListing {
    struct Entry {
        std::size_t name = 0;  // offset of the NUL-terminated name in `names`
        std::size_t length = 0;
        bool folder = false;  // a sub-folder, else a regular file
        std::ptrdiff_t info = -1;  // index in `infos` when the listing read the metadata
    };
    std::string names;
    std::vector<Entry> entries;
    // Metadata read while listing: of every sub-folder, and of the entries whose type the
    // file system does not report.
    std::vector<EntryInfo> infos;
    std::size_t files = 0;

    std::string_view name(const Entry& e) const { return {names.data() + e.name, e.length}; }
    const char* c_name(const Entry& e) const { return names.data() + e.name; }
};

// Lists the folder `dir` reads. Sub-folders' metadata, and the types the file system does
// not report, are read through `dir`; an entry that cannot be read then is left out, and so
// are links and special files.
void list_folder(DirReader& dir, bool with_folders, FolderListing& out);

// The metadata of the file entry `e` of `listing`, read in the folder `dir_fd` (links not
// followed) unless the listing read it; absent when unreadable.
std::optional<EntryInfo> listed_file_info(const FolderListing& listing, const FolderListing::Entry& e, int dir_fd);

// The folder whose files a walk meets: its path and what it is.
struct WalkFolder {
    const std::string& path;
    FileId id;
};

template <class Part>
struct ParallelWalk {
    std::size_t max_depth = 0;  // levels below the start that are listed
    // A regular file met by the walk in `folder`, after every file met before it in the
    // same part.
    std::function<void(Part&, const WalkFolder& folder, const DirEntry&)> on_file;
    // Joins the part of the files met after `into`'s.
    std::function<void(Part& into, Part&& later)> append;
    // A folder below the start, just opened (before it is listed); may be empty.
    std::function<void(const std::string& path, const EntryInfo& folder)> on_folder;
    // A folder of more files than this has them read on the pool, `files_per_task` to a task:
    // one worker takes a millisecond or so for a thousand files.
    std::size_t split_above = 2048;
    std::size_t files_per_task = 512;

    // Walks `start` (followed when it is a link).
    Part run(const std::string& start) const {
        if (max_depth == 0) return {};
        const int fd = open_dir_keeping_atime(start);
        if (fd < 0) return {};
        auto self = open_info(fd);
        if (!self) {
            close_fd(fd);
            return {};
        }
        return walk(start, 0, fd, *self);
    }

private:
    // A run of files of the listing, or one sub-folder, in listing order.
    struct Slot {
        std::size_t begin;
        std::size_t end;
        bool folder;
    };
    struct Child {
        std::size_t slot;
        std::string path;
        std::size_t name_at;  // where its name starts in `path`
        EntryInfo listed;
    };

    // Walks the folder `path` open as `fd` (whose ownership it takes).
    Part walk(const std::string& path, std::size_t depth, int fd, const EntryInfo& self) const {
        DirReader dir(fd);
        if (on_folder && depth > 0) on_folder(path, self);
        // The whole listing first; the files are then read relative to the open folder.
        std::vector<Part> parts;
        std::vector<Child> children;
        {
            FolderListing listing;
            list_folder(dir, depth + 1 < max_depth, listing);
            const bool split = listing.files > split_above;
            const std::size_t per_task = split ? files_per_task : listing.entries.size();

            std::vector<Slot> slots;
            std::vector<std::size_t> file_slots;
            for (std::size_t i = 0; i < listing.entries.size(); ++i) {
                const auto& entry = listing.entries[i];
                if (!entry.folder && !slots.empty() && !slots.back().folder &&
                    slots.back().end - slots.back().begin < per_task) {
                    slots.back().end = i + 1;
                    continue;
                }
                if (!entry.folder) {
                    file_slots.push_back(slots.size());
                } else {
                    std::string child = child_path(path, listing.name(entry));
                    const std::size_t name_at = child.size() - entry.length;
                    children.push_back(
                        {slots.size(), std::move(child), name_at, listing.infos[static_cast<std::size_t>(entry.info)]});
                }
                slots.push_back({i, i + 1, entry.folder});
            }
            if (slots.empty()) return {};
            parts.resize(slots.size());

            const WalkFolder folder{path, self.id()};
            auto read_files = [&](std::size_t s) {
                DirEntry e;
                e.kind = EntryKind::File;
                for (std::size_t i = slots[s].begin; i < slots[s].end; ++i) {
                    const auto& entry = listing.entries[i];
                    e.name.assign(listing.name(entry));
                    e.info = listed_file_info(listing, entry, fd);
                    on_file(parts[s], folder, e);
                }
            };
            if (split) {
                // Isolated: while it waits, this worker takes only these files, so it opens no
                // other folder while this one is open.
                tbb::this_task_arena::isolate([&] {
                    tbb::parallel_for(std::size_t{0}, file_slots.size(),
                                      [&](std::size_t k) { read_files(file_slots[k]); });
                });
            } else {
                for (std::size_t s : file_slots) read_files(s);
            }
        }

        // Each sub-folder is opened relative to this one, which stays open until they are walked.
        auto walk_child = [this, fd, depth](const Child& child) -> Part {
            EntryInfo opened;
            const int sub = open_listed_dir(fd, child.path.c_str() + child.name_at, child.listed, false, &opened);
            if (sub < 0) return {};
            return walk(child.path, depth + 1, sub, opened);
        };
        if (children.size() == 1) {
            parts[children[0].slot] = walk_child(children[0]);
        } else if (!children.empty()) {
            tbb::task_group group;
            for (const Child& child : children)
                group.run([&parts, &child, &walk_child] { parts[child.slot] = walk_child(child); });
            group.wait();
        }

        Part result = std::move(parts[0]);
        for (std::size_t i = 1; i < parts.size(); ++i) append(result, std::move(parts[i]));
        return result;
    }

    static std::string child_path(const std::string& path, std::string_view name) {
        std::string out = path;
        if (out.empty() || out.back() != '/') out += '/';
        out += name;
        return out;
    }
};

}  // namespace platform
