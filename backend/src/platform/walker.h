#pragma once
// The recursive directory walker every scan uses: depth first, each folder's entries in
// the order the file system lists them, a depth limit (the start is depth 0), at most 10
// directory handles open between two steps, a start that is a link to a folder followed
// and links below it not, unreadable entries reported as errors that callers skip. Copies
// walk with links followed instead: a folder that is one of its own ancestors is then
// reported as a loop and not entered.
//
// Each entry is read, and each folder below the start opened, relative to the folder that
// listed it, never through a link (with Links::Follow, a link listed as one is followed
// on purpose), and a folder only when it is the folder that was listed: one swapped since
// (for a link, for another folder) is an error of stage Open, never entered.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {

using EntryType = EntryKind;

enum class Links { Own, Follow };

struct WalkEntry {
    std::filesystem::path path;
    std::size_t depth = 0;
    EntryType type = EntryType::Other;  // the entry's own type; a link is never a file or folder
    bool followed_link = false;  // the start was a link that was followed
    // With Links::Follow: the type is that of what a link leads to (a link that leads
    // nowhere keeps its own type) and these tell the rest.
    bool is_link = false;  // the entry itself is a link
    bool loop = false;  // a folder that is one of its own ancestors: not entered
    bool via_link = false;  // its folder was reached through a link
    std::optional<EntryInfo> own;  // the entry's own metadata, links not followed

    bool is_file() const { return type == EntryType::File; }
    bool is_dir() const { return type == EntryType::Dir; }
    // The entry's metadata (its target's for a followed start or link), as read when it was
    // listed; absent when unreadable.
    const std::optional<EntryInfo>& metadata() const;

    mutable bool meta_loaded = false;
    mutable std::optional<EntryInfo> meta;
};

struct WalkError {
    std::filesystem::path path;
    std::size_t depth = 0;
    int error = 0;  // errno
    enum class Stage { Entry, Open, Read };
    Stage stage = Stage::Entry;  // reading the entry, opening a folder, or listing it part way
};

struct WalkItem {
    std::optional<WalkEntry> entry;  // set for an entry
    std::optional<WalkError> error;  // set for an error
};

class Walker {
public:
    Walker(std::filesystem::path start, std::size_t max_depth, std::size_t max_open = 10, Links links = Links::Own);
    ~Walker();
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    // The next entry or error; absent at the end.
    std::optional<WalkItem> next();
    // Do not descend into the folder last returned.
    void skip_current_dir();
    // The open descriptor of the folder that listed the entry last returned, for opening
    // that entry relative to it (open_listed_file, open_listed_dir); -1 for the start and
    // after an error. Valid until the next call of next() or skip_current_dir().
    int dir_fd() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
