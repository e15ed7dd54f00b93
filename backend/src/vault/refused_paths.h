#pragma once
// Paths that a move into the vault must never take: the root, the home folder, the
// vault's own folders and everything inside or above them, and the folders the storage
// scan looks at with every folder above them (a loose-file group of the scan carries its
// whole folder's path).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/mount_table.h"

namespace vault {

// One path as a move checks it, acts on it and records it.
struct MoveForm {
    // Made absolute against the working folder once. A path ending in "/", "/." or "/.."
    // names the folder itself, wholly resolved (links included); any other path has its
    // parent resolved and keeps its last component, so a link is moved as a link.
    std::filesystem::path acted;
    // The original path the row keeps: the caller's absolute path, or for a path that
    // names a folder through "/", "/." or "/..", the resolved folder that was moved.
    std::string stored;
};
MoveForm move_form(const std::string& path);

// Whether a path (links followed) contains, or lies inside, ~/.veltrane or the vault
// folder, by its text or by the identity of its folders, however it is reached.
bool touches_store(const std::filesystem::path& path);
// The same for an item that is moved as it stands (a link as a link).
bool touches_store_as_entry(const std::filesystem::path& acted);

// Tells whether writing into a folder would write into ~/.veltrane or a folder inside it:
// the folder is one of the store's by identity, or by where it lies in its file system (a
// bind mount of the store or of a folder inside it). The mount table is read once, when
// first needed.
class StoreFence {
public:
    bool holds(const std::filesystem::path& folder);

private:
    bool read_ = false;
    std::vector<platform::FileId> ids_;
    std::vector<platform::MountEntry> mounts_;
    std::optional<platform::FsLocation> store_at_;
};

// Whether a path in its acted form is protected: the root, the home folder, the vault's
// folders, the scan targets and every folder above them, by text and by identity.
bool is_refused_path(const std::filesystem::path& acted);

// Whether moving the item would take a protected place by whatever path reaches it,
// compared by identity: the item itself (a link as the link, and where it leads), a
// protected folder above it, or a protected folder (or protected link) inside it. Protected
// are the root, the home folder and the scan targets with every folder above them, and,
// with everything in them, the system's folders (usr, bin, sbin and System under the
// system root, and the folders of usr), ~/.ssh, ~/.gnupg and the vault's folders.
// `size` (when given) receives what dir_size_simple measures for the item, when the item
// was walked to its end.
bool reaches_protected_place(const std::filesystem::path& acted, std::optional<std::uint64_t>* size = nullptr);

// Whether the advisor's path rules for system folders, SSH keys and GPG keys call the item
// Protected, as the caller wrote it (`sent`), as it is acted on, or, for a folder, what it
// holds.
bool advisor_protected(const std::string& sent, const std::filesystem::path& acted);

}  // namespace vault
