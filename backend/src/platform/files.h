#pragma once
// The file-system layer every module reads through: an entry's metadata as a neutral
// record, existence checks, folder listings that keep access times, the folder measure
// and the path helpers the modules share. Nothing outside platform/ touches the system's
// file calls.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FileTime {
    std::int64_t seconds = 0;  // since 1970
    std::uint32_t nanoseconds = 0;
    friend bool operator==(const FileTime&, const FileTime&) = default;
    friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

enum class EntryKind { File, Dir, Symlink, Other };

// What every path to one file or folder shares, whichever way it is reached (a link, a
// bind mount, another spelling).
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

// For sets and maps keyed by FileId.
struct FileIdHash {
    std::size_t operator()(const FileId& id) const {
        return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

// One entry's metadata as the system reports it.
struct EntryInfo {
    EntryKind kind = EntryKind::Other;
    std::uint32_t permissions = 0;  // the mode's permission bits (07777)
    std::uint64_t size = 0;
    std::uint64_t links = 0;  // hard links to the file
    FileTime modified;
    FileTime accessed;
    FileTime changed;  // the last change of the entry's metadata
    std::optional<FileTime> birth;  // absent when the file system does not keep it
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool is_file() const { return kind == EntryKind::File; }
    bool is_dir() const { return kind == EntryKind::Dir; }
    bool is_link() const { return kind == EntryKind::Symlink; }
    bool same_file(const EntryInfo& o) const { return device == o.device && inode == o.inode; }
    FileId id() const { return {device, inode}; }
};

// The entry itself (a link is reported as a link); absent with errno set when unreadable.
std::optional<EntryInfo> entry_info(const std::filesystem::path& path);
// What the path leads to, links followed; absent with errno set when unreadable.
std::optional<EntryInfo> target_info(const std::filesystem::path& path);
// The entry `name` inside the folder open as `dir_fd`, links not followed.
std::optional<EntryInfo> entry_info_at(int dir_fd, const char* name);
// What the entry `name` inside the folder open as `dir_fd` leads to, links followed.
std::optional<EntryInfo> target_info_at(int dir_fd, const char* name);
// The item open as `fd`.
std::optional<EntryInfo> open_info(int fd);

// The identity of what the path leads to (links followed).
std::optional<FileId> file_id(const std::filesystem::path& path);
// The identities of what the path leads to and of every folder above it, up to the root:
// the path is resolved first, so that its folders above are the real ones.
std::vector<FileId> ids_up_from(const std::filesystem::path& path);

// Something (a link included) stands at the path.
bool entry_exists(const std::filesystem::path& p);
// The path leads somewhere (links followed).
bool target_exists(const std::filesystem::path& p);
// A folder, links followed: a link to a folder counts as a folder.
bool is_dir_following(const std::filesystem::path& p);

// Same file in the same state: device, inode, type, size, modification and change time.
bool same_state(const EntryInfo& a, const EntryInfo& b);

// The path (links followed) or the open file lies on one of the kernel's own file systems
// (proc, sysfs, debugfs, tracefs, cgroup, ...), whose files are views of the kernel: their
// length says nothing of their content, and reading some never ends or waits for data.
bool on_kernel_fs(const std::filesystem::path& path);
bool kernel_fs_fd(int fd);

// The system's text for an errno value.
std::string system_text(int error);

// Opens a folder for listing without refreshing its access time (the scans report access
// ages; a folder the user does not own is opened without that promise, as the system
// refuses it there). `follow` says whether the folder itself may be a link. A descriptor,
// or -1 with errno set.
int open_dir_keeping_atime(const std::filesystem::path& path, bool follow = true);
// The same, links followed, only while the folder at `path` is still the folder `id`
// (ENOENT when another item stands there). `opened` (when given) receives its metadata.
int open_known_dir(const std::filesystem::path& path, const FileId& id, EntryInfo* opened = nullptr);

// Called with an entry's path just before each opening of an entry as listed (the two
// functions below): tests change what stands there between the listing and the opening.
// Set it only while nothing is walked or read.
void set_listed_open_hook(std::function<void(const std::filesystem::path& path)> hook);
// Calls it, for an entry opened as listed in a way of its own (a removal's folders).
void listed_open_hook(const std::filesystem::path& path);
// Opening an entry a walk listed, relative to the descriptor `dir_fd` of the folder that
// listed it, as it was listed (`listed`: its metadata, read through that folder): never
// through a link, unless it was listed as one and is followed on purpose (`listed_link`:
// then `listed` is what the link led to), and only when the descriptor shows the same
// item: the same device and inode, the same type. A descriptor, or -1 with errno set
// (ELOOP, or ENOTDIR for a folder, when a link stands there now; ENOENT when another item
// does).
//
// A folder, to be listed in turn without refreshing its access time (as
// open_dir_keeping_atime). `opened` (when given) receives the folder's own metadata.
int open_listed_dir(int dir_fd, const char* name, const EntryInfo& listed, bool listed_link = false,
                    EntryInfo* opened = nullptr);
// A regular file of the listed size, to read its content the same way: never waiting on what
// stands there now (a named pipe or device put there since is opened without blocking,
// then refused). EINVAL when it no longer has the listed length.
int open_listed_file(int dir_fd, const char* name, const EntryInfo& listed, bool listed_link = false);
void close_fd(int fd);
// Reads exactly `len` bytes at `offset`; false on an error or an early end of file.
bool read_exact_at(int fd, char* buf, std::size_t len, std::uint64_t offset);
// One read of up to `len` bytes from the current position; absent on an error.
std::optional<std::size_t> read_some(int fd, char* buf, std::size_t len);

// One entry of a folder listing.
struct DirEntry {
    std::string name;
    EntryKind kind = EntryKind::Other;
    std::optional<EntryInfo> info;  // read for files (and for entries of unknown type)
};

// The names in a folder, "." and ".." left out, its access time kept; the errno when it
// cannot be opened or read.
std::optional<int> list_names(const std::filesystem::path& dir, std::vector<std::string>& names);

// Sum of the lengths of the regular files below `path` (or its own length for a file);
// links below the start are not followed, whatever cannot be read counts nothing.
std::uint64_t folder_size(const std::filesystem::path& path);

// The last component of a path: empty and "." pieces carry no name, ".." gives none.
std::string_view last_component(std::string_view path);
// `dir` joined with `name` by one separator; an empty name leaves a trailing separator.
std::string join_path(const std::string& dir, const std::string& name);
// `a` is `b` or lies below it, by the text of the paths (trailing slashes aside).
bool inside_or_same(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace platform
