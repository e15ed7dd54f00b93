#pragma once
// The browser-cache report: seven well-known cache folders under the home folder, each
// with its size and a command line the user could run to clear it (shown, never run).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/json_fwd.h"

namespace browser {

struct BrowserCache {
    std::string browser;
    std::uint64_t size_bytes = 0;
    std::string path;
    std::string clean_command;
};

void to_json(platform::Json& j, const BrowserCache& v);

// Bytes in the regular files at any depth below `path` (its own length for a file; a link
// below the start, or a start that links to a file, counts nothing).
std::uint64_t dir_size(const std::filesystem::path& path);

// The caches that exist and hold at least one byte, largest first.
std::vector<BrowserCache> detect_browser_caches();

}  // namespace browser
