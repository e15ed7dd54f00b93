#include "scanner/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <tbb/task_group.h>

#include "platform/text.h"

namespace scanner {

int open_folder_for_listing(const char* path, bool follow) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    // O_NOATIME is refused for folders the user does not own; those are opened without it.
    int fd = ::open(path, flags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::open(path, flags);
    return fd;
}

namespace {

constexpr std::size_t kLargestKept = 5;

struct Child {
    std::size_t slot;  // index of its part in the parent's walk order
    std::string path;
};

FolderMeasure walk_folder(const std::string& path, std::size_t depth, std::size_t max_depth, AccessStamps* stamps) {
    // Only the start may be a link; a folder below it that was swapped for a link since
    // the listing is not entered.
    const int fd = open_folder_for_listing(path.c_str(), depth == 0);
    if (fd < 0) return {};
    if (stamps && depth > 0) {
        if (auto stamp = platform::access_stamp(fd, path, false)) stamps->push_back(std::move(*stamp));
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return {};
    }

    // parts[0] holds the files before the first sub-folder, then each sub-folder has its
    // own part followed by a part for the files listed after it.
    std::vector<FolderMeasure> parts(1);
    std::vector<Child> children;
    const bool descend = depth + 1 < max_depth;
    while (dirent* d = ::readdir(dir)) {
        const char* name = d->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        unsigned char type = d->d_type;
        struct stat st{};
        bool have_stat = false;
        if (type == DT_UNKNOWN) {
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // unreadable entry
            have_stat = true;
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (type == DT_REG) {
            if (!have_stat) have_stat = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
            std::optional<FileTime> mtime;
            std::uint64_t size = 0;
            if (have_stat) {
                size = static_cast<std::uint64_t>(st.st_size);
                mtime = FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
            }
            parts.back().add_file(name, size, mtime);
        } else if (type == DT_DIR && descend) {
            std::string child_path = path;
            if (child_path.empty() || child_path.back() != '/') child_path += '/';
            child_path += name;
            children.push_back({parts.size(), std::move(child_path)});
            parts.emplace_back();
            parts.emplace_back();
        }
    }
    // The handle is closed before the sub-folders are walked, so a walk holds one open
    // folder per busy worker however deep the tree is.
    ::closedir(dir);

    if (children.size() == 1) {
        parts[children[0].slot] = walk_folder(children[0].path, depth + 1, max_depth, stamps);
    } else if (!children.empty()) {
        tbb::task_group group;
        for (const Child& child : children) {
            group.run([&parts, &child, depth, max_depth, stamps] {
                parts[child.slot] = walk_folder(child.path, depth + 1, max_depth, stamps);
            });
        }
        group.wait();
    }

    FolderMeasure result = std::move(parts[0]);
    for (std::size_t i = 1; i < parts.size(); ++i) result.append(std::move(parts[i]));
    return result;
}

}  // namespace

void FolderMeasure::offer_largest(std::string_view raw_name, std::string* text_name, std::uint64_t size) {
    // A file of the same size as the smallest one held does not displace it: among equal
    // sizes the file met first stays.
    if (largest_files.size() >= kLargestKept && size <= largest_files.back().second) return;
    std::string name = text_name ? std::move(*text_name) : platform::lossy_utf8(raw_name);
    auto at = std::upper_bound(largest_files.begin(), largest_files.end(), size,
                               [](std::uint64_t s, const auto& held) { return s > held.second; });
    largest_files.insert(at, {std::move(name), size});
    if (largest_files.size() > kLargestKept) largest_files.pop_back();
}

void FolderMeasure::add_file(std::string_view raw_name, std::uint64_t size, const std::optional<FileTime>& mtime) {
    total_size += size;
    file_count += 1;
    if (mtime && (!newest || *newest < *mtime)) newest = mtime;
    offer_largest(raw_name, nullptr, size);
}

void FolderMeasure::append(FolderMeasure&& later) {
    total_size += later.total_size;
    file_count += later.file_count;
    if (later.newest && (!newest || *newest < *later.newest)) newest = later.newest;
    // Offered largest first; equal sizes keep their walk order after the ones held.
    for (auto& [name, size] : later.largest_files) offer_largest({}, &name, size);
}

FolderMeasure measure_folder(const std::filesystem::path& folder, std::size_t max_depth, AccessStamps* stamps) {
    if (max_depth == 0) return {};
    return walk_folder(folder.native(), 0, max_depth, stamps);
}

}  // namespace scanner
