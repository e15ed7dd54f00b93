#include "oldapps/old_apps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/walker.h"

namespace oldapps {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

// Whole days from the bundle's last access (links followed) to `now`; 0 when unreadable
// or in the future.
std::uint64_t days_since_access(const fs::path& bundle, platform::TimePoint now) {
    struct stat st{};
    if (::stat(bundle.c_str(), &st) != 0) return 0;
    const auto accessed = std::chrono::seconds(st.st_atim.tv_sec) + std::chrono::nanoseconds(st.st_atim.tv_nsec);
    const auto elapsed = now.time_since_epoch() - accessed;
    if (elapsed.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() /
                                      kSecondsPerDay);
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

void to_json(lib::Json& j, const OldApp& v) {
    j = lib::Json::object();
    j["name"] = v.name;
    j["path"] = v.path;
    j["size_bytes"] = v.size_bytes;
    j["last_opened_days"] = v.last_opened_days;
    j["recommendation"] = v.recommendation;
}

const char* recommendation_for(std::uint64_t days) {
    if (days > 365) return "Remove \u2014 not opened in over a year";
    if (days > 180) return "Consider removing \u2014 unused for 6+ months";
    return "Monitor \u2014 not used recently";
}

std::vector<OldApp> find_old_apps(std::uint64_t days_threshold) {
    const platform::TimePoint now = platform::now();
    std::error_code ec;
    fs::directory_iterator it(platform::roots().applications, ec);
    if (ec) return {};

    std::vector<OldApp> apps;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path bundle = it->path();
        if (bundle.extension() != ".app") continue;
        const std::uint64_t days = days_since_access(bundle, now);
        if (days < days_threshold) continue;
        const std::uint64_t size = measure_keeping_root_atime(bundle, std::numeric_limits<std::size_t>::max());
        apps.push_back(
            {platform::path_text(bundle.stem()), platform::path_text(bundle), size, days, recommendation_for(days)});
    }
    std::stable_sort(apps.begin(), apps.end(),
                     [](const OldApp& a, const OldApp& b) { return a.size_bytes > b.size_bytes; });
    return apps;
}

}  // namespace oldapps
