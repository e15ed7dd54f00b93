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
    if (::lstat(child.c_str(), &st) != 0) return 0;
    if (S_ISDIR(st.st_mode)) return vault::dir_size_simple(child);
    if (S_ISLNK(st.st_mode)) {
        struct stat target{};
        if (::stat(child.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return vault::dir_size_simple(child);
    }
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

std::optional<std::string> visit_item_children(const std::string& path,
                                               const std::function<void(scanner::ScannedItem&&, std::size_t)>& visit) {
    // A path with a NUL byte cannot name anything; it must not be cut short at the NUL.
    struct stat st{};
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0)
        return "Path does not exist";

    std::unique_ptr<DIR, int (*)(DIR*)> dir(open_dir(path), ::closedir);
    if (!dir) return "Cannot read directory: " + std::system_category().message(errno);

    // The whole listing first, so no handle stays open while the children are walked.
    std::vector<std::string> names;
    while (dirent* d = ::readdir(dir.get())) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        names.emplace_back(d->d_name);
    }
    dir.reset();

    // Measured first and ordered as small (size, name) pairs, so that each record is built
    // in its final order and can be handed on at once: a folder of thousands of children
    // never holds all its records.
    struct Kept {
        std::uint64_t size;
        const std::string* name;
    };
    const std::filesystem::path base(path);
    std::vector<Kept> kept;
    for (const auto& name : names) {
        const std::uint64_t size = measure(base / name);
        if (size >= kMinSize) kept.push_back({size, &name});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.size > b.size; });

    // To the user a listing is one moment: one look at what runs serves every verdict.
    const scanner::SystemState state = scanner::SystemState::detect();
    for (const Kept& k : kept) {
        const std::filesystem::path child = base / *k.name;
        scanner::ScannedItem item;
        item.path = platform::path_text(child);
        item.name = platform::lossy_utf8(*k.name);
        item.size_bytes = k.size;
        item.category = "Drill-down";
        item.subcategory = path;
        item.apply(scanner::get_item_intel(child.native(), item.category, state));
        visit(std::move(item), kept.size());
    }
    return std::nullopt;
}

std::variant<std::vector<scanner::ScannedItem>, std::string> get_item_children(const std::string& path) {
    std::vector<scanner::ScannedItem> items;
    auto keep = [&](scanner::ScannedItem&& item, std::size_t) { items.push_back(std::move(item)); };
    if (auto error = visit_item_children(path, keep)) return *std::move(error);
    return items;
}

}  // namespace lib
