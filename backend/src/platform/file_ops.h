#pragma once
// Single-file copy, the no-replace rename and writing to disk, which the vault and the
// archive build on.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {

enum class Existing { Replace, Refuse };

// What copy_file answers for a file that changed while it was copied (shorter, longer or
// rewritten): its copy holds no state the file ever had. No errno has this value.
inline constexpr int kChangedWhileCopied = -1;
// "{file} changed while it was copied", as a reply names the file of kChangedWhileCopied.
std::string changed_while_copied_text(const std::filesystem::path& file);

// The system's real time now, as the file system stamps files (never a pinned clock).
FileTime wall_clock();

// Whether the entry's modification and change times prove that it did not change since
// `started`: both older than `started` by the file system's granularity (two seconds where
// the times hold whole seconds, as on ext2 with small inodes or FAT; a clock tick
// elsewhere). A file that is not that old may have been written again within the same
// tick: only its content tells.
bool times_prove_unchanged(const EntryInfo& entry, FileTime started);

// Copies one file, following links: only regular files (a named pipe or device is never
// opened for reading), content with permissions, times and extended attributes; holes of
// a sparse file stay holes. With
// Existing::Refuse an existing target fails with EEXIST; with Replace a file there is
// overwritten and a link there is replaced, never written through. The errno on failure,
// or kChangedWhileCopied when the file was not the same before and after its content was
// read (its state differs, or its times cannot prove it and its content differs from the
// copy). `created` (when given) tells whether the target file was made by this call;
// `copied` (when given) receives the metadata of the file that was read, as it was opened.
std::optional<int> copy_file(const std::filesystem::path& source, const std::filesystem::path& target,
                             Existing existing, bool* created = nullptr, EntryInfo* copied = nullptr);

// copy_file for a file a walk listed: opened relative to the descriptor `dir_fd` of the
// folder that listed it, never through a link unless it was listed as one and is followed
// on purpose (`listed_link`), and only when it is still what was listed (`listed`, read
// through that folder: for a followed link, what it led to). Something else standing there
// now is kChangedWhileCopied; a listing that is no regular file EINVAL, unopened.
std::optional<int> copy_listed_file(int dir_fd, const char* name, const EntryInfo& listed, bool listed_link,
                                    const std::filesystem::path& target, Existing existing, bool* created = nullptr,
                                    EntryInfo* copied = nullptr);

// Called after every file and folder a tree copy has made, and in every file copy once its
// target is open, before the file's content is read. Tests stop or kill a copy there, or
// change the file being copied; the application sets none.
void set_copy_hook(std::function<void()> hook);
// Reports one step of a copy to that hook.
void copy_hook_step();

// Renames without ever replacing what stands at `to`: EEXIST then. Where the file system
// has no atomic no-replace rename, falls back to a check before a plain rename. The errno
// on failure.
std::optional<int> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates one folder (mode 0777 before the umask). The errno on failure.
std::optional<int> make_dir(const std::filesystem::path& dir);
// Makes a symbolic link at `at` holding `target` as its text. The errno on failure.
std::optional<int> make_link(const std::filesystem::path& target, const std::filesystem::path& at);
// Removes an empty folder. The errno on failure.
std::optional<int> remove_empty_dir(const std::filesystem::path& dir);
// Removes one name of a file (a link itself, never its target). With `other_names`, the
// state the file's other hard links are left in is read through a handle kept across the
// removal (absent when it had no other name). The errno on failure.
std::optional<int> remove_file(const std::filesystem::path& path, std::optional<EntryInfo>* other_names = nullptr);

// Writes a copied tree to disk before its source is removed: every file and folder below
// `path` (links not followed), `path` itself and the folder that holds it. The errno of
// the first failure.
std::optional<int> flush_tree(const std::filesystem::path& path);

// Writes a folder's own entries (names made, renamed or removed in it) to disk. The errno
// on failure.
std::optional<int> flush_folder(const std::filesystem::path& dir);

// Creates `dir` and its missing parents, listing the folders it made (outermost first).
std::optional<int> make_folders(const std::filesystem::path& dir, std::vector<std::filesystem::path>& made);
// Removes again the folders make_folders made, innermost first, as long as they are empty.
void unmake_folders(const std::vector<std::filesystem::path>& made);

// Two regular files (links followed) hold the same bytes.
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b);

// What could not be removed, and why.
struct RemoveFailure {
    std::filesystem::path path;
    int error = 0;  // errno, or EXDEV for another file system mounted there
};
// "cannot remove {path}: {why}".
std::string removal_text(const RemoveFailure& failure);

// Removes `path` and, for a folder, everything below it, as `rm -r --one-file-system`
// does: nothing on another file system (a mount, a bind mount of a folder elsewhere) is
// entered or removed. Each folder is opened relative to the folder that listed it, never
// through a link, and only when it is still what was listed. A folder of the user's own
// that the user may not change (a read-only folder) is made writable first, as its owner
// may. Goes on past what it cannot remove and answers the first such place; nothing when
// all is gone (a path that is already gone is no failure).
std::optional<RemoveFailure> remove_tree(const std::filesystem::path& path);

// An advisory lock on a folder, shared or exclusive, that the system drops when the holder
// ends in any way: running copies of the application tell by it whether another is at work.
// Released when the object goes.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& dir);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Exclusive, only when nobody else holds the lock; false otherwise.
    bool try_exclusive();
    // Shared, waiting while someone holds it exclusively (a held exclusive lock turns shared).
    bool shared();

private:
    int fd_;
};

}  // namespace platform
