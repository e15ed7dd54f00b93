#pragma once
// Copying a folder tree and counting what a copy must hold, shared by the vault and the
// archive.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/result.h"

namespace platform {

struct Tally;

// Copies a folder tree, links followed; a link back to a folder being copied, or to the
// source or a folder above it, is made again as a link. The kernel's own files and folders
// (behind a link to /proc or /sys) are not copied: "copy failed: {}" as for a named pipe. The copy never enters its own
// destination, the folder that holds it, nor any folder of `never_enter`, however it is reached: a link there is made
// again as a link, a folder there (a mount of it) is left out. The first failure as "mkdir failed: {}", "readdir
// failed: {}", "entry error: {}" or "copy failed: {}". `copied` (when given) receives the
// bytes and number of the files read, which is what source_tally would find.
Result<void> copy_folder(const std::filesystem::path& source, const std::filesystem::path& destination,
                         Tally* copied = nullptr, const std::vector<std::filesystem::path>& never_enter = {});

// Copies a folder tree as it stands, for putting back what the vault holds: links are made
// again with their own text, never followed (a link in the vault may lead to where the item
// used to be, or nowhere), and a folder of `never_enter` mounted inside is left out. Texts
// and `copied` as for copy_folder; the destination is expected empty.
Result<void> copy_folder_as_is(const std::filesystem::path& source, const std::filesystem::path& destination,
                               Tally* copied = nullptr, const std::vector<std::filesystem::path>& never_enter = {});

// One entry of the source that a logged copy took, with its state from before it was
// copied, so that the source can later be removed only where it is still what was copied.
struct CopiedEntry {
    enum class Kind { Folder, File, Link };
    Kind kind;
    std::filesystem::path source;
    std::filesystem::path copy;
    EntryInfo before;  // the entry itself, links not followed
    FileTime started;  // when its copy began (wall_clock): times not older prove nothing
};

// copy_folder that also lists what it copied, parents before their contents. Entries
// reached through a link are copied but not listed: only the link is the source's.
Result<void> copy_folder_logged(const std::filesystem::path& source, const std::filesystem::path& destination,
                                std::vector<CopiedEntry>& log,
                                const std::vector<std::filesystem::path>& never_enter = {});

// Where a copy is made before it is renamed to `final` once complete: beside it, under a
// name that marks it as an unfinished copy of ours, so that an interrupted copy is never
// taken for the item and the next attempt knows it may remove it.
std::filesystem::path partial_path(const std::filesystem::path& final);
// A name partial_path gives.
bool is_partial_name(const std::string& name);

// What a folder copy of `path` must hold: the bytes and number of regular files, read
// the way the copy reads them (links followed, a link back into the tree not entered).
struct Tally {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
    bool operator==(const Tally&) const = default;
};
Tally source_tally(const std::filesystem::path& path);
// What a tree holds as it stands: regular files by their own length, links not followed.
Tally tree_tally(const std::filesystem::path& path);

}  // namespace platform
