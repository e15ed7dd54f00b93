#include "largefiles/largefiles.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <limits>

#include <tbb/parallel_for.h>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "platform/parallel_walk.h"
#include "platform/text.h"

namespace largefiles {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxDepth = 5;
constexpr std::size_t kKeep = 20;

// Whole days since the last access; 0 for a time after now.
std::uint64_t days_since(const platform::EntryInfo& st, platform::TimePoint now) {
    return platform::whole_days_since(st.accessed.seconds, st.accessed.nanoseconds, now).value_or(0);
}

LargeFile large_file(std::string path, std::string_view name, const std::optional<platform::EntryInfo>& meta,
                     platform::TimePoint now) {
    LargeFile f;
    f.path = platform::name_text(path);
    f.name = platform::name_text(name);
    f.size_bytes = meta ? meta->size : 0;
    f.last_accessed_days = meta ? days_since(*meta, now) : 0;
    f.file_type = file_type_of(name);
    return f;
}

// The regular files of at least `threshold` bytes under `root`, in walk order: depth first
// in listing order down to five levels below it, on the worker pool as the scan walks.
std::vector<LargeFile> files_under(const fs::path& root, std::uint64_t threshold, platform::TimePoint now) {
    const auto self = platform::target_info(root);
    if (!self) return {};
    // A root that is a file, or a link to one, is the walk's only entry.
    if (!self->is_dir()) {
        if (!self->is_file() || self->size < threshold) return {};
        return {large_file(root.native(), root.filename().native(), self, now)};
    }
    platform::ParallelWalk<std::vector<LargeFile>> walk;
    walk.max_depth = kMaxDepth;
    walk.on_file = [threshold, now](std::vector<LargeFile>& part, const platform::WalkFolder& folder,
                                    const platform::DirEntry& e) {
        if ((e.info ? e.info->size : 0) < threshold) return;
        part.push_back(large_file(platform::join_path(folder.path, e.name), e.name, e.info, now));
    };
    walk.append = [](std::vector<LargeFile>& into, std::vector<LargeFile>&& later) {
        if (into.empty()) into = std::move(later);
        else into.insert(into.end(), std::make_move_iterator(later.begin()), std::make_move_iterator(later.end()));
    };
    return walk.run(root.native());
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

    // The roots are walked side by side, each on the worker pool in its own walk order; their
    // files are then joined in root order, as walking one root after the other finds them.
    const char* const names[] = {"Desktop", "Documents", "Downloads", "Movies", "Music"};
    std::vector<std::vector<LargeFile>> per_root(std::size(names));
    tbb::parallel_for(std::size_t{0}, std::size(names),
                      [&](std::size_t r) { per_root[r] = files_under(home / names[r], threshold, now); });
    std::vector<LargeFile> found;
    for (auto& files : per_root)
        for (auto& f : files) found.push_back(std::move(f));
    std::stable_sort(found.begin(), found.end(),
                     [](const LargeFile& a, const LargeFile& b) { return a.size_bytes > b.size_bytes; });
    if (found.size() > kKeep) found.resize(kKeep);
    return found;
}

}  // namespace largefiles
