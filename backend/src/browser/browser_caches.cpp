/*
 * Reports how much space known browser caches take up, from a fixed table of folders relative to
 * the home folder. detect_browser_caches joins the rows to the home path, measures those that
 * exist and pairs the size with the row's command text. No row's folder lies inside another's, so
 * bytes aren't counted twice.
 */
#include "browser/browser_caches.h"

#include <algorithm>
#include <limits>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "platform/text.h"

namespace browser {

namespace {

struct CacheFolder {
    const char* browser;
    // Joined to the home path as it stands, so spaces are written plainly here.
    const char* relative;
    // Shell text kept separately from `relative`, with spaces escaped for the shell. A changed
    // folder needs both edited.
    const char* clean_command;
};

// Firefox and Brave: the command clears the parent of the measured folder.
constexpr CacheFolder kFolders[] = {
    {"Google Chrome", "Library/Caches/Google/Chrome", "rm -rf ~/Library/Caches/Google/Chrome"},
    {"Chrome Cache Data", "Library/Application Support/Google/Chrome/Default/Cache",
     "rm -rf ~/Library/Application\\ Support/Google/Chrome/Default/Cache"},
    {"Safari", "Library/Caches/com.apple.Safari", "rm -rf ~/Library/Caches/com.apple.Safari"},
    {"Firefox", "Library/Caches/Firefox/Profiles", "rm -rf ~/Library/Caches/Firefox"},
    {"Brave", "Library/Caches/BraveSoftware/Brave-Browser", "rm -rf ~/Library/Caches/BraveSoftware"},
    {"Arc", "Library/Caches/company.thebrowser.Browser", "rm -rf ~/Library/Caches/company.thebrowser.Browser"},
    {"Microsoft Edge", "Library/Caches/Microsoft Edge", "rm -rf ~/Library/Caches/Microsoft\\ Edge"},
};

}  // namespace

void to_json(platform::Json& j, const BrowserCache& v) {
    j = platform::Json::object();
    j["browser"] = v.browser;
    j["size_bytes"] = v.size_bytes;
    j["path"] = v.path;
    j["clean_command"] = v.clean_command;
}

// The same rule as the vault's measure: regular files by their own length, links not followed.
std::uint64_t dir_size(const std::filesystem::path& path) { return platform::folder_size(path); }

std::vector<BrowserCache> detect_browser_caches() {
    const std::filesystem::path home = platform::home_dir().value_or("/Users/default");
    std::vector<BrowserCache> found;
    for (const auto& folder : kFolders) {
        const auto path = home / folder.relative;
        if (!platform::target_exists(path)) continue;
        const std::uint64_t size = dir_size(path);
        // Also drops folders that exist but hold nothing to clear.
        if (size == 0) continue;
        found.push_back({folder.browser, size, platform::path_text(path), folder.clean_command});
    }
    // Largest first; equal sizes keep the table's order.
    std::stable_sort(found.begin(), found.end(),
                     [](const BrowserCache& a, const BrowserCache& b) { return a.size_bytes > b.size_bytes; });
    return found;
}

}  // namespace browser
