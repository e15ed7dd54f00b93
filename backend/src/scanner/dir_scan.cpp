#include "scanner/dir_scan.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "platform/access_times.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/git_status.h"
#include "platform/text.h"
#include "scanner/advisor.h"
#include "scanner/folder_walk.h"
#include "scanner/loose_files.h"
#include "scanner/size_text.h"

namespace scanner {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMinItemBytes = 1024ull * 1024;
constexpr std::size_t kWalkDepth = 20;
// About a millisecond of metadata reads: smaller targets are looked at by one task.
constexpr std::size_t kEntriesPerTask = 512;

// The entry's own length (a link counts as itself); 0 when it cannot be read.
std::uint64_t own_size(const fs::path& p) {
    const auto st = platform::entry_info(p);
    return st ? st->size : 0;
}

std::optional<ScannedItem> examine_entry(const fs::path& path, const std::string& category,
                                         const std::string& target_name, const SystemState& state) {
    std::optional<DirScanResult> walk;
    std::uint64_t size = 0;
    std::uint64_t file_count = 0;
    std::optional<std::uint64_t> access_age;
    if (platform::is_dir_following(path)) {
        walk = walk_directory_once(path);
        if (walk->total_size < kMinItemBytes) return std::nullopt;
        size = walk->total_size;
        file_count = walk->file_count;
        access_age = *walk->access_age;
    } else {
        access_age = days_since_access(path);
        size = own_size(path);
        if (size < kMinItemBytes) return std::nullopt;
        file_count = 1;
    }

    const DirScanResult* measured = walk ? &*walk : nullptr;
    ItemIntel intel = analyze_path(path.native(), category, state, measured);
    intel = fill_advisor_fields(std::move(intel), path.native(), category, state, measured);

    ScannedItem item;
    item.path = platform::path_text(path);
    item.name = platform::path_text(path.filename());
    item.size_bytes = size;
    item.category = category;
    item.subcategory = target_name;
    item.file_count = file_count;
    if (walk) {
        for (const auto& [name, bytes] : walk->largest_files)
            item.largest_files.push_back(largest_file_text(name, bytes));
    }
    item.apply(intel);
    item.last_accessed_days = access_age;
    return item;
}

bool kept_hidden(std::string_view name, const std::string& category) {
    return name.rfind(".Trash", 0) == 0 || name.rfind(".docker", 0) == 0 || category == "Developer";
}

}  // namespace

DirScanResult walk_directory_once(const fs::path& folder) {
    DirScanResult result;
    // The age first: listing a folder the process does not own moves its access time.
    result.access_age = days_since_access(folder);
    const auto top_stamp = platform::access_stamp(folder);
    result.has_git = platform::target_exists(folder / ".git");
    // The Git check reads the folders without keeping their access times; the walk notes
    // them so they can be put back.
    AccessStamps stamps;
    FolderMeasure m = measure_folder(folder, kWalkDepth, result.has_git ? &stamps : nullptr);
    result.total_size = m.total_size;
    result.file_count = m.file_count;
    result.largest_files = std::move(m.largest_files);
    if (m.newest)
        result.days_since_modified = platform::whole_days_since(m.newest->sec, m.newest->nsec, platform::now());
    if (result.has_git) {
        result.git_dirty = platform::has_uncommitted_changes(folder);
        if (top_stamp) platform::restore_access_time(*top_stamp);
        for (const auto& stamp : stamps) platform::restore_access_time(stamp);
    }
    return result;
}

std::vector<ScannedItem> scan_directory(const fs::path& target, const std::string& category, const std::string& name,
                                        const SystemState& state) {
    if (!platform::target_exists(target)) return {};
    std::vector<std::string> listing;
    // What was read before a failure part way is still examined.
    if (platform::list_names(target, listing) && listing.empty()) return {};

    // Each entry is looked at on the pool, a run of entries to a task, so a target of a
    // hundred thousand entries is not read by one worker; the entries are then sorted out in
    // listing order. An entry's own metadata, read through the open target (which spares the
    // system a lookup of the whole path), settles all but links, whose target is read too.
    struct Look {
        bool kept = false;
        bool folder = false;
        std::uint64_t size = 0;
    };
    std::vector<Look> looks(listing.size());
    const int dir_fd = platform::open_dir_keeping_atime(target);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, listing.size(), kEntriesPerTask), [&](const auto& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            const std::string& entry = listing[i];
            if (!entry.empty() && entry[0] == '.' && !kept_hidden(entry, category)) continue;
            Look& look = looks[i];
            look.kept = true;
            const auto own = dir_fd >= 0 ? platform::entry_info_at(dir_fd, listing[i].c_str())
                                         : platform::entry_info(target / listing[i]);
            look.folder = own && (own->is_dir() || (own->is_link() && platform::is_dir_following(target / listing[i])));
            // Otherwise the entry counts with its own length (a link with the link's); 0 when
            // it cannot be read.
            if (!look.folder && own) look.size = own->size;
        }
    });
    platform::close_fd(dir_fd);

    std::vector<fs::path> examined;
    std::vector<LooseFile> loose;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        const Look& look = looks[i];
        if (!look.kept) continue;
        fs::path path = target / listing[i];
        if (look.folder || look.size >= kMinItemBytes) examined.push_back(std::move(path));
        else loose.push_back({std::move(path), look.size});
    }

    // Each entry fills its own slot, so the items keep listing order whatever the timing.
    std::vector<std::optional<ScannedItem>> slots(examined.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, examined.size(), 1), [&](const auto& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i)
            slots[i] = examine_entry(examined[i], category, name, state);
    });

    std::vector<ScannedItem> items;
    for (auto& slot : slots)
        if (slot) items.push_back(std::move(*slot));
    for (auto& group : group_loose_files(loose, target, category, name)) items.push_back(std::move(group));
    return items;
}

}  // namespace scanner
