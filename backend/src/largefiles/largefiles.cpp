#include "largefiles/largefiles.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "platform/text.h"
#include "platform/walker.h"

namespace largefiles {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxDepth = 5;
constexpr std::size_t kKeep = 20;

// Whole days since the last access; 0 for a time after now.
std::uint64_t days_since(const platform::EntryInfo& st, platform::TimePoint now) {
    return platform::whole_days_since(st.accessed.seconds, st.accessed.nanoseconds, now).value_or(0);
}

}  // namespace

void to_json(platform::Json& j, const LargeFile& v) {
    j = platform::Json::object();
    j["path"] = v.path;
    j["name"] = v.name;
    j["size_bytes"] = v.size_bytes;
    j["last_accessed_days"] = v.last_accessed_days;
    j["file_type"] = v.file_type;
}

std::string file_type_of(std::string_view name) {
    const auto dot = name.rfind('.');
    // No dot, or only a leading one (".profile"): no extension.
    if (dot == std::string_view::npos || dot == 0) return "Other";
    const std::string ext = platform::to_lower(platform::lossy_utf8(name.substr(dot + 1)));
    if (ext == "mp4" || ext == "mov" || ext == "avi" || ext == "mkv") return "Video";
    if (ext == "dmg" || ext == "iso" || ext == "zip" || ext == "tar" || ext == "gz") return "Archive/Installer";
    if (ext == "mp3" || ext == "wav" || ext == "m4a" || ext == "flac") return "Audio";
    if (ext == "psd" || ext == "ai" || ext == "sketch") return "Design";
    if (ext == "vdi" || ext == "vmdk" || ext == "qcow2") return "Virtual Machine";
    return "Other";
}

std::uint64_t threshold_bytes(std::uint64_t min_size_mb) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (min_size_mb > (kMax >> 20)) return kMax;
    return min_size_mb << 20;
}

std::vector<LargeFile> find_large_files(std::uint64_t min_size_mb) {
    // Without a home folder the roots are relative to the current folder.
    const fs::path home = platform::home_dir().value_or(fs::path());
    const std::uint64_t threshold = threshold_bytes(min_size_mb);
    const platform::TimePoint now = platform::now();

    std::vector<LargeFile> found;
    for (const char* name : {"Desktop", "Documents", "Downloads", "Movies", "Music"}) {
        const fs::path root = home / name;
        if (!platform::target_exists(root)) continue;
        platform::Walker walker(root, kMaxDepth);
        while (auto item = walker.next()) {
            if (!item->entry || !item->entry->is_file()) continue;
            const auto& entry = *item->entry;
            const auto& meta = entry.metadata();
            const std::uint64_t size = meta ? meta->size : 0;
            if (size < threshold) continue;
            LargeFile f;
            f.path = platform::path_text(entry.path);
            f.name = platform::path_text(entry.path.filename());
            f.size_bytes = size;
            f.last_accessed_days = meta ? days_since(*meta, now) : 0;
            f.file_type = file_type_of(entry.path.filename().native());
            found.push_back(std::move(f));
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const LargeFile& a, const LargeFile& b) { return a.size_bytes > b.size_bytes; });
    if (found.size() > kKeep) found.resize(kKeep);
    return found;
}

}  // namespace largefiles
