/*
 * Translates a resolved path into a device and a path inside that file system, so that two places
 * showing the same folder compare equal. read_mount_table feeds the kernel's text to
 * parse_mount_table, fs_location picks the holding mount from that list, and inside_location
 * compares two results. An unreadable table gives an empty list, for which fs_location finds
 * nothing.
 */
#include "platform/mount_table.h"

#include <sstream>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/kernel_files.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The table writes space, tab, newline and backslash in a path as three octal digits.
std::string unescape(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            // A first digit of at most 3 keeps the value within one byte: \040 gives 0*64 + 4*8 +
            // 0 = 32, a space.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

}  // namespace

std::vector<MountEntry> parse_mount_table(const std::string& text) {
    std::vector<MountEntry> mounts;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // mount-id parent-id major:minor root mount-point options ...
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (!(fields >> id >> parent >> device >> root >> point)) continue;
        if (device.find(':') == std::string::npos || root.empty() || root.front() != '/' || point.empty() ||
            point.front() != '/')
            continue;
        // Decoded only after the split into fields, as a decoded space would cut a path in two.
        mounts.push_back({device, fs::path(unescape(root)), fs::path(unescape(point))});
    }
    return mounts;
}

std::vector<MountEntry> read_mount_table() {
    const auto text = read_kernel_file(roots().proc / "self/mountinfo");
    return text ? parse_mount_table(*text) : std::vector<MountEntry>{};
}

std::optional<FsLocation> fs_location(const std::vector<MountEntry>& mounts, const fs::path& resolved) {
    const MountEntry* holder = nullptr;
    // Each candidate contains the same path, so the longer mount point is the deeper one.
    for (const auto& m : mounts) {
        if (!inside_or_same(resolved, m.mount_point)) continue;
        // The deepest mount point holds the path; of several at one point, the last made
        // covers the others.
        if (!holder || m.mount_point.native().size() >= holder->mount_point.native().size()) holder = &m;
    }
    if (!holder) return std::nullopt;
    const fs::path rest = resolved.lexically_relative(holder->mount_point);
    fs::path inner = holder->root;
    // With root /data/a mounted at /mnt/x, /mnt/x/b becomes /data/a/b. For the mount point itself
    // the rest is ".", which would normalise to a trailing slash if appended.
    if (!rest.empty() && rest != ".") inner /= rest;
    return FsLocation{holder->device, inner.lexically_normal()};
}

bool inside_location(const FsLocation& place, const FsLocation& folder) {
    return place.device == folder.device && inside_or_same(place.inner, folder.inner);
}

}  // namespace platform
