#include "lib/drilldown.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/text.h"
#include "scanner/advisor.h"
#include "vault/folder_tools.h"

namespace lib {

namespace {

constexpr std::uint64_t kMinSize = 1048576;

// A folder (or a link to one) is walked; anything else counts with its own length.
std::uint64_t measure(const std::filesystem::path& child) {
    struct stat st{};
    if (::stat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return vault::dir_size_simple(child);
    if (::lstat(child.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// Listing a folder must not make it look recently used: the advisor reads access ages.
// O_NOATIME is refused for folders the user does not own; those are opened without it.
DIR* open_dir(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return d;
}

}  // namespace

platform::Result<std::vector<scanner::ScannedItem>> get_item_children(const std::string& path) {
    // A path with a NUL byte cannot name anything; it must not be cut short at the NUL.
    struct stat st{};
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0)
        return platform::Failure{"Path does not exist"};

    std::unique_ptr<DIR, int (*)(DIR*)> dir(open_dir(path), ::closedir);
    if (!dir) return platform::Failure{"Cannot read directory: " + std::system_category().message(errno)};

    // The whole listing first, so no handle stays open while the children are walked.
    std::vector<std::string> names;
    while (dirent* d = ::readdir(dir.get())) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        names.emplace_back(d->d_name);
    }
    dir.reset();

    const std::filesystem::path base(path);
    std::vector<scanner::ScannedItem> items;
    for (const auto& name : names) {
        const std::filesystem::path child = base / name;
        const std::uint64_t size = measure(child);
        if (size < kMinSize) continue;

        scanner::ScannedItem item;
        item.path = platform::path_text(child);
        item.name = platform::lossy_utf8(name);
        item.size_bytes = size;
        item.category = "Drill-down";
        item.subcategory = path;
        item.apply(scanner::get_item_intel(child.native(), item.category));
        items.push_back(std::move(item));
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.size_bytes > b.size_bytes; });
    return items;
}

}  // namespace lib
