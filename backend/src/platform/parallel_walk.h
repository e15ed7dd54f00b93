#pragma once
// The in-folder walk the scan measures with: depth first in listing order, sub-folders
// walked on the worker pool and their results joined back in walk order, so one huge
// folder does not become a sequential bottleneck. Folders are listed without refreshing
// their access times; links below the start are not followed and entries that cannot be
// read are skipped.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <tbb/task_group.h>

#include "platform/files.h"

namespace platform {

template <class Part>
struct ParallelWalk {
    std::size_t max_depth = 0;  // levels below the start that are listed
    // A regular file met by the walk, after every file met before it in the same part.
    std::function<void(Part&, const DirEntry&)> on_file;
    // Joins the part of the files met after `into`'s.
    std::function<void(Part& into, Part&& later)> append;
    // A folder below the start, just opened (before it is listed); may be empty.
    std::function<void(const std::string& path, const EntryInfo& folder)> on_folder;

    // Walks `start` (followed when it is a link).
    Part run(const std::string& start) const {
        if (max_depth == 0) return {};
        return walk(start, 0);
    }

private:
    struct Child {
        std::size_t slot;  // index of its part in the parent's walk order
        std::string path;
    };

    Part walk(const std::string& path, std::size_t depth) const {
        // Only the start may be a link; a folder below it that was swapped for a link since
        // the listing is not entered.
        const int fd = open_dir_keeping_atime(path, depth == 0);
        if (fd < 0) return {};
        if (on_folder && depth > 0) {
            if (auto self = open_info(fd)) on_folder(path, *self);
        }
        // parts[0] holds the files before the first sub-folder, then each sub-folder has
        // its own part followed by a part for the files listed after it.
        std::vector<Part> parts(1);
        std::vector<Child> children;
        const bool descend = depth + 1 < max_depth;
        list_open_dir(fd, [&](DirEntry&& e) {
            if (e.kind == EntryKind::File) {
                on_file(parts.back(), e);
            } else if (e.kind == EntryKind::Dir && descend) {
                std::string child_path = path;
                if (child_path.empty() || child_path.back() != '/') child_path += '/';
                child_path += e.name;
                children.push_back({parts.size(), std::move(child_path)});
                parts.emplace_back();
                parts.emplace_back();
            }
        });

        // The listing's handle is closed before the sub-folders are walked, so a walk holds
        // one open folder per busy worker however deep the tree is.
        if (children.size() == 1) {
            parts[children[0].slot] = walk(children[0].path, depth + 1);
        } else if (!children.empty()) {
            tbb::task_group group;
            for (const Child& child : children)
                group.run([this, &parts, &child, depth] { parts[child.slot] = walk(child.path, depth + 1); });
            group.wait();
        }

        Part result = std::move(parts[0]);
        for (std::size_t i = 1; i < parts.size(); ++i) append(result, std::move(parts[i]));
        return result;
    }
};

}  // namespace platform
