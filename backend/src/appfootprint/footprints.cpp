/*
 * Builds a list of large applications by adding the size of a bundle to the sizes of Library
 * entries that carry its name. analyze_footprints drives it: for a bundle it lower-cases the stem
 * into a search key, measures the bundle through dir_size, then scans the Library folders of the
 * table and adds what matches to the sum for that folder. Sizes come from one walk with a depth
 * limit, so very deep files are left out. The to_json functions turn the finished records into
 * JSON objects.
 */
#include "appfootprint/footprints.h"

#include <algorithm>
#include <system_error>

#include "platform/access_times.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "platform/text.h"
#include "platform/walker.h"

namespace appfootprint {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxDepth = 20;
// In bytes, and compared with ">", so a total of exactly 100,000,000 is left out.
constexpr std::uint64_t kThreshold = 100'000'000;

struct LibraryFolder {
    const char* relative;
    const char* category;
    bool bundle_ids;  // folders named after bundle ids (com.vendor.App) also match by piece
};

// The row order is tied to the `sums` array in analyze_footprints: row i adds to sums[i]. Moving
// or adding a row means changing that array too, or sizes land in the wrong field.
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
    // A failure part way ends the loop but keeps the entries already read.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    return entries;
}

// The footprints' own measure: regular files at most `max_depth` levels below `root`
// (a start that links to a folder is followed, one that links to a file counts nothing).
std::uint64_t measure(const fs::path& root, std::size_t max_depth) {
    std::uint64_t total = 0;
    platform::Walker walker(root, max_depth);
    while (auto item = walker.next()) {
        // Items without an entry are passed over, so an unreadable part lowers the total instead
        // of failing the measurement.
        if (!item->entry || !item->entry->is_file() || item->entry->followed_link) continue;
        if (const auto& meta = item->entry->metadata()) total += meta->size;
    }
    return total;
}

}  // namespace

void to_json(platform::Json& j, const AppLocation& v) {
    j = platform::Json::object();
    j["path"] = v.path;
    j["size_bytes"] = v.size_bytes;
    j["category"] = v.category;
}

void to_json(platform::Json& j, const AppFootprint& v) {
    j = platform::Json::object();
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

// Walks the pieces from left to right. With "com.acme.notes" and "note", the dots at 3 and 8 give
// "com", "acme" and then "notes", which contains the key. A key that itself holds a dot can't
// match, since no piece has one.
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

std::uint64_t dir_size(const fs::path& path) { return measure(path, kMaxDepth); }

std::vector<AppFootprint> analyze_footprints() {
    const fs::path home = platform::home_dir().value_or("/Users/default");
    std::error_code ec;
    // When the applications folder can't be listed, the result is an empty list, not an error.
    fs::directory_iterator apps(platform::roots().applications, ec);
    if (ec) return {};

    std::vector<AppFootprint> footprints;
    for (; apps != fs::directory_iterator(); apps.increment(ec)) {
        if (ec) break;
        const fs::path bundle = apps->path();
        // The comparison is case-sensitive and looks at the name alone.
        if (bundle.extension() != ".app") continue;

        AppFootprint fp;
        fp.name = platform::path_text(bundle.stem());
        // Both sides of the later search are lower-cased, which makes the name match ignore case.
        const std::string app_key = platform::to_lower(fp.name);
        // Measuring must not make the bundle look opened to the old-app finder.
        const auto stamp = platform::access_stamp(bundle);
        fp.app_size = dir_size(bundle);
        // Has to follow the measurement, which is what may change the access time; without a stamp
        // there is nothing to put back.
        if (stamp) platform::restore_access_time(*stamp);
        fp.locations.push_back({platform::path_text(bundle), fp.app_size, "App Bundle"});

        // Same order as kLibraryFolders: caches, support, logs, containers.
        std::uint64_t* sums[] = {&fp.caches_size, &fp.support_size, &fp.logs_size, &fp.containers_size};
        for (std::size_t i = 0; i < std::size(kLibraryFolders); ++i) {
            const auto& folder = kLibraryFolders[i];
            for (const auto& entry : list_folder(home / folder.relative)) {
                const std::string folder_key = platform::to_lower(platform::path_text(entry.filename()));
                const bool matches = folder_key.find(app_key) != std::string::npos ||
                                     (folder.bundle_ids && matches_bundle_id(folder_key, app_key));
                // Entries aren't claimed by an application, so one whose name contains two
                // applications' names counts towards both.
                if (!matches) continue;
                const std::uint64_t size = dir_size(entry);
                // An entry without measurable bytes gets no location, whereas the bundle is listed
                // even at size 0.
                if (size == 0) continue;
                *sums[i] += size;
                fp.locations.push_back({platform::path_text(entry), size, folder.category});
            }
        }
        fp.total_size = fp.app_size + fp.caches_size + fp.support_size + fp.logs_size + fp.containers_size;
        // The threshold applies to the sum: a 60,000,000-byte bundle with 50,000,000 bytes of
        // caches is kept, though neither part would be enough alone.
        if (fp.total_size > kThreshold) footprints.push_back(std::move(fp));
    }
    // Stable, so applications of equal size stay in listing order.
    std::stable_sort(footprints.begin(), footprints.end(),
                     [](const AppFootprint& a, const AppFootprint& b) { return a.total_size > b.total_size; });
    return footprints;
}

}  // namespace appfootprint
