#pragma once
// Reading file contents for the duplicate finder without disturbing access times.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace duplicates {

// A file as the walk listed it: its path (its folder's, then its name from `name_at` on),
// the identity of the folder that listed it and its own. Its content is read relative to
// that folder, opened again and checked to be the one listed, never through a link, and
// only while it is the file listed: a file swapped since (for a link to another file of
// the same bytes, say) is left out.
struct ListedFile {
    std::string path;
    std::size_t name_at = 0;
    platform::FileId folder;
    platform::FileId file;
    bool link = false;  // listed as a link to a file (a root of the search), which is followed
};

// One read of up to 4096 bytes from the start of a file listed with `size` bytes; absent
// when it cannot be opened or read, or is no longer the regular file of that size listed.
std::optional<std::string> read_prefix(const ListedFile& file, std::uint64_t size);

// Called with a path just before each opening of it to read its content: tests change the
// file there, between its listing and its reading. Set it only while no search runs.
void set_open_hook(std::function<void(const std::string& path)> hook);

// What is kept of a first read while a size's files are grouped: its length, a 128-bit hash
// of it and its first eight bytes (for the hash text), so memory does not grow with the
// read. Files grouped by it are compared byte for byte from their first byte on.
struct PrefixKey {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::size_t length = 0;
    std::string head;
    bool operator==(const PrefixKey&) const = default;
};
PrefixKey prefix_key(std::string_view prefix);

// Files, and folders they are opened in, that the comparisons of all groups together keep
// open between blocks; others are opened for each block they are read at.
inline constexpr int kMostFilesHeldOpen = 256;
inline constexpr int kMostFoldersHeldOpen = 64;

// Partitions files of one length `size`, whose first `known_equal` bytes already agree,
// into classes of byte-identical files. All members of a class are read block by block
// (growing blocks) and the class splits on each block's hash; a file joins a class only
// after its block compared equal byte for byte with the class's first member. Each file is
// read about once; open files and buffer memory are bounded whatever the number of files.
// Files that cannot be read in full, that are no longer the regular files of `size` bytes
// listed when opened, or are no longer found under their path at the end, are dropped.
// Classes of two or more, members in input order, classes ordered by their first member.
std::vector<std::vector<std::size_t>> equal_classes(const std::vector<ListedFile>& files, std::uint64_t size,
                                                    std::uint64_t known_equal);

// The hash of one block; called from several threads at once.
using BlockHash = std::function<std::uint64_t(const char* data, std::size_t len)>;

// The same with another block hash (tests force collisions and watch the reading).
std::vector<std::vector<std::size_t>> equal_classes(const std::vector<ListedFile>& files, std::uint64_t size,
                                                    std::uint64_t known_equal, const BlockHash& hash);

}  // namespace duplicates
