#pragma once
// What the Git check may read of a repository. A scanned folder may come from anywhere, so
// before libgit2 opens anything the check makes sure that every file it is going to read
// is a regular file (a named pipe or a device would hold the read for ever) and lies
// inside the scanned folder (a `gitdir:` line, an included configuration file or an
// excludes file named elsewhere would make it read outside), and notes each one's access
// time so that it can be put back afterwards. Nothing here opens anything but folders
// and regular files, and folders are listed without moving their access times.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access_times.h"

namespace platform {

using AccessStampList = std::vector<AccessStamp>;

enum class RepoKind {
    None,  // no repository: nothing to report (as git itself reports nothing)
    Unsafe,  // reading it could wait for ever or read outside: judged as changed
    Found,
};

struct RepoPlace {
    RepoKind kind = RepoKind::None;
    std::filesystem::path git_dir;  // resolved; set when found
};

// The Git folder of the working folder `work` (resolved, inside the resolved `root`), found
// from its .git entry, and checked: it lies inside `root` (a .git entry that leads outside
// is unsafe where a Git folder stands there, and no repository where another folder does,
// told without reading anything there); every entry below it is a folder
// or a regular file (hooks aside: the check never runs them); it borrows no objects or
// common folder from elsewhere; its configuration names no other file to read. Notes the
// access times of everything below it. Unsafe when `stop` is set meanwhile.
RepoPlace inspect_repository(const std::filesystem::path& work, const std::filesystem::path& root,
                             AccessStampList& stamps, const std::atomic<bool>& stop);

// The configuration text makes a reader open further files: an include (include.path,
// includeIf.*.path) or a file of ignore or attribute rules (core.excludesFile,
// core.attributesFile). Wider than git's own reading where the text is odd, never narrower.
bool config_names_other_files(std::string_view text);

// One entry of a folder listing with the kind the listing gives (a DT_ value; DT_UNKNOWN
// already resolved with the entry's own metadata).
struct KindEntry {
    std::string name;
    unsigned char type = 0;
};

// The entries of `dir` (never a link), its access time kept and noted, and with
// `note_files` those of its regular files too; absent when it cannot be listed.
std::optional<std::vector<KindEntry>> list_kinds(const std::filesystem::path& dir, AccessStampList& stamps,
                                                 bool note_files = false);

// A rule file the check reads by name (.gitignore, .gitattributes, .gitmodules) found in a
// listing: a regular file is noted and may be read, a folder is never read; anything else
// (a link, a named pipe, a device) may not be read.
bool rule_file_is_plain(const std::filesystem::path& dir, const KindEntry& entry, AccessStampList& stamps);

}  // namespace platform
