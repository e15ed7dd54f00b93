#include "appfootprint/footprints.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/folders.h"
#include "platform/text.h"
#include "platform/walker.h"

namespace appfootprint {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxDepth = 20;
constexpr std::uint64_t kThreshold = 100'000'000;

struct LibraryFolder {
    const char* relative;
    const char* category;
    bool bundle_ids;  // folders named after bundle ids (com.vendor.App) also match by piece
};

constexpr LibraryFolder kLibraryFolders[] = {
    {"Library/Caches", "Cache", true},
    {"Library/Application Support", "Application Support", true},
    {"Library/Logs", "Logs", false},
    {"Library/Containers", "Container", true},
};

// The direct entries of a folder in listing order; empty when it cannot be listed.
std::vector<fs::path> list_folder(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    return entries;
}

// Sum of the regular files at most `max_depth` levels below `root` (a start that links to a
// folder is followed; a start that links to a file counts nothing). The root folder is
// opened with O_NOATIME where the system allows it: listing a bundle would otherwise make
// its access time "now", and that time is what says how long ago the app was last opened.
// Below the root the shared walker does the rest.
std::uint64_t measure_keeping_root_atime(const fs::path& root, std::size_t max_depth) {
    struct stat own{};
    if (::lstat(root.c_str(), &own) != 0) return 0;
    if (S_ISREG(own.st_mode)) return static_cast<std::uint64_t>(own.st_size);
    struct stat target = own;
    if (S_ISLNK(own.st_mode) && ::stat(root.c_str(), &target) != 0) return 0;
    if (!S_ISDIR(target.st_mode) || max_depth == 0) return 0;

    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    std::uint64_t total = 0;
    while (const dirent* d = ::readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        const fs::path child = root / d->d_name;
        struct stat st{};
        if (::lstat(child.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            total += static_cast<std::uint64_t>(st.st_size);
        } else if (S_ISDIR(st.st_mode) && max_depth > 1) {
            // One handle stays open here, so the walker below gets one fewer.
            platform::Walker walker(child, max_depth - 1, 9);
            while (auto item = walker.next()) {
                if (!item->entry || !item->entry->is_file()) continue;
                if (const auto& meta = item->entry->metadata()) total += static_cast<std::uint64_t>(meta->st_size);
            }
        }
    }
    ::closedir(dir);
    return total;
}

}  // namespace

void to_json(lib::Json& j, const AppLocation& v) {
    j = lib::Json::object();
    j["path"] = v.path;
    j["size_bytes"] = v.size_bytes;
    j["category"] = v.category;
}

void to_json(lib::Json& j, const AppFootprint& v) {
    j = lib::Json::object();
    j["name"] = v.name;
    j["app_size"] = v.app_size;
    j["caches_size"] = v.caches_size;
    j["support_size"] = v.support_size;
    j["logs_size"] = v.logs_size;
    j["containers_size"] = v.containers_size;
    j["other_size"] = v.other_size;
    j["total_size"] = v.total_size;
    j["locations"] = v.locations;
}

bool matches_bundle_id(std::string_view folder_key, std::string_view app_key) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = folder_key.find('.', start);
        const std::string_view piece =
            folder_key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (piece.find(app_key) != std::string_view::npos) return true;
        if (dot == std::string_view::npos) return false;
        start = dot + 1;
    }
}

std::uint64_t dir_size(const fs::path& path) { return measure_keeping_root_atime(path, kMaxDepth); }

std::vector<AppFootprint> analyze_footprints() {
    const fs::path home = platform::home_dir().value_or("/Users/default");
    std::error_code ec;
    fs::directory_iterator apps(platform::roots().applications, ec);
    if (ec) return {};

    std::vector<AppFootprint> footprints;
    for (; apps != fs::directory_iterator(); apps.increment(ec)) {
        if (ec) break;
        const fs::path bundle = apps->path();
        if (bundle.extension() != ".app") continue;

        AppFootprint fp;
        fp.name = platform::path_text(bundle.stem());
        const std::string app_key = platform::to_lower(fp.name);
        fp.app_size = dir_size(bundle);
        fp.locations.push_back({platform::path_text(bundle), fp.app_size, "App Bundle"});

        std::uint64_t* sums[] = {&fp.caches_size, &fp.support_size, &fp.logs_size, &fp.containers_size};
        for (std::size_t i = 0; i < std::size(kLibraryFolders); ++i) {
            const auto& folder = kLibraryFolders[i];
            for (const auto& entry : list_folder(home / folder.relative)) {
                const std::string folder_key = platform::to_lower(platform::path_text(entry.filename()));
                const bool matches = folder_key.find(app_key) != std::string::npos ||
                                     (folder.bundle_ids && matches_bundle_id(folder_key, app_key));
                if (!matches) continue;
                const std::uint64_t size = dir_size(entry);
                if (size == 0) continue;
                *sums[i] += size;
                fp.locations.push_back({platform::path_text(entry), size, folder.category});
            }
        }
        fp.total_size = fp.app_size + fp.caches_size + fp.support_size + fp.logs_size + fp.containers_size;
        if (fp.total_size > kThreshold) footprints.push_back(std::move(fp));
    }
    std::stable_sort(footprints.begin(), footprints.end(),
                     [](const AppFootprint& a, const AppFootprint& b) { return a.total_size > b.total_size; });
    return footprints;
}

}  // namespace appfootprint
