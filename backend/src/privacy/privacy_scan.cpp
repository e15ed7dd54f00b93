/*
 * Joins each row of a constant table to the home folder, drops the rows whose path does not exist,
 * measures the rest and sorts the results. The row itself says how its size is taken, so a further
 * place needs a row and no new code. Nothing is kept between calls, and the items own copies of
 * the table's texts.
 */
#include "privacy/privacy_scan.h"

#include <algorithm>
#include <filesystem>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "platform/text.h"

namespace privacy {

namespace {

enum class Measure { FolderSize, FileLength };

struct Place {
    const char* category;
    const char* app;
    const char* relative;
    Measure measure;
    const char* description;
    const char* risk_level;
};

// The measure must fit what stands at the path: FolderSize for a folder, FileLength for a single
// file. Row order shows in the result only between places of equal size.
constexpr Place kPlaces[] = {
    {"Recent Activity", "macOS", "Library/Application Support/com.apple.sharedfilelist", Measure::FolderSize,
     "List of recently opened files and applications", "Medium"},
    {"Browser History", "Google Chrome", "Library/Application Support/Google/Chrome/Default/History",
     Measure::FileLength, "Complete browsing history with timestamps", "High"},
    {"Browser History", "Safari", "Library/Safari/History.db", Measure::FileLength, "Complete Safari browsing history",
     "High"},
    {"Cookies", "Google Chrome", "Library/Application Support/Google/Chrome/Default/Cookies", Measure::FileLength,
     "Tracking cookies from websites", "High"},
    {"Search History", "Spotlight", "Library/Suggestions", Measure::FolderSize, "Search suggestions and history",
     "Low"},
    {"Thumbnails", "QuickLook", "Library/Caches/com.apple.QuickLook.thumbnailcache", Measure::FolderSize,
     "Cached previews of files you've viewed", "Low"},
};

// A link counts with the length of the file it leads to. A file that vanishes after the existence
// check gives 0 and is still listed.
std::uint64_t file_length(const std::filesystem::path& p) {
    const auto st = platform::target_info(p);
    return st ? st->size : 0;
}

}  // namespace

void to_json(platform::Json& j, const PrivacyItem& v) {
    j = platform::Json::object();
    j["category"] = v.category;
    j["app"] = v.app;
    j["description"] = v.description;
    j["size_bytes"] = v.size_bytes;
    j["path"] = v.path;
    j["risk_level"] = v.risk_level;
}

std::vector<PrivacyItem> scan_privacy() {
    // Without a home folder the places are looked for relative to the working folder.
    const std::filesystem::path home = platform::home_dir().value_or(std::filesystem::path());
    std::vector<PrivacyItem> items;
    for (const auto& place : kPlaces) {
        const auto path = home / place.relative;
        if (!platform::target_exists(path)) continue;
        const std::uint64_t size =
            place.measure == Measure::FolderSize ? platform::folder_size(path) : file_length(path);
        items.push_back(
            {place.category, place.app, place.description, size, platform::path_text(path), place.risk_level});
    }
    // Stable, so sizes 10, 40, 10 come out as 40, 10, 10 with the two tens in table order.
    std::stable_sort(items.begin(), items.end(),
                     [](const PrivacyItem& a, const PrivacyItem& b) { return a.size_bytes > b.size_bytes; });
    return items;
}

}  // namespace privacy
