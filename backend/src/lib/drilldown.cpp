#include "lib/drilldown.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "platform/files.h"
#include "platform/text.h"
#include "scanner/advisor.h"

namespace lib {

namespace {

constexpr std::uint64_t kMinSize = 1048576;

struct Measure {
    std::uint64_t size = 0;
    bool folder = false;
};

// A folder (or a link to one) is walked; anything else counts with its own length. The
// entry is read through its folder's handle when there is one (`dir_fd` >= 0), which spares
// the system looking the whole path up again for every child.
Measure measure(int dir_fd, const std::filesystem::path& base, const std::string& name) {
    const auto st = dir_fd >= 0 ? platform::entry_info_at(dir_fd, name.c_str()) : platform::entry_info(base / name);
    if (!st) return {};
    if (st->is_dir() || (st->is_link() && platform::is_dir_following(base / name)))
        return {platform::folder_size(base / name), true};
    return {st->size, false};
}

// Lists, measures and judges the children of `path`: each kept child's record is made into
// a T by `make` on the thread pool and handed to `take` in listing order.
template <class T>
platform::Result<void> each_child(const std::string& path, const std::function<T(scanner::ScannedItem&&)>& make,
                                  const std::function<void(T&&, std::size_t)>& take) {
    // A path with a NUL byte cannot name anything; it must not be cut short at the NUL.
    if (path.find('\0') != std::string::npos || !platform::target_exists(path))
        return platform::Failure{"Path does not exist"};

    // The whole listing first, so no handle stays open while the children are walked.
    // Listing a folder must not make it look recently used: the advisor reads access ages.
    std::vector<std::string> names;
    if (auto err = platform::list_names(path, names); err && names.empty())
        return platform::Failure{"Cannot read directory: " + platform::system_text(*err)};

    // Children are measured side by side (a folder child is walked whole), then ordered as
    // small (size, name) pairs.
    const std::filesystem::path base(path);
    std::vector<Measure> measured(names.size());
    const int dir_fd = platform::open_dir_keeping_atime(base);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, names.size(), 32), [&](const auto& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) measured[i] = measure(dir_fd, base, names[i]);
    });
    if (dir_fd >= 0) platform::close_fd(dir_fd);
    struct Kept {
        std::uint64_t size;
        bool folder;
        const std::string* name;
    };
    std::vector<Kept> kept;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (measured[i].size >= kMinSize) kept.push_back({measured[i].size, measured[i].folder, &names[i]});
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.size > b.size; });

    // To the user a listing is one moment: one look at what runs serves every verdict, taken
    // when the first verdict asks what runs (plain files never do).
    const scanner::SharedSystemState state;

    // Judged and made on the pool a slice at a time, and handed on in order: a folder of
    // thousands of children never holds all its records.
    constexpr std::size_t kSlice = 256;
    std::vector<std::optional<T>> made(std::min(kSlice, kept.size()));
    for (std::size_t start = 0; start < kept.size(); start += kSlice) {
        const std::size_t count = std::min(kSlice, kept.size() - start);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 8), [&](const auto& range) {
            for (std::size_t i = range.begin(); i != range.end(); ++i) {
                const Kept& k = kept[start + i];
                const std::filesystem::path child = base / *k.name;
                scanner::ScannedItem item;
                item.path = platform::path_text(child);
                item.name = platform::name_text(*k.name);
                item.size_bytes = k.size;
                item.category = "Drill-down";
                item.subcategory = platform::name_text(path);
                // A file is the one file it counts, as in the scan, so the page can tell it from
                // a folder, which alone can be listed; a folder's files are not counted here.
                item.file_count = k.folder ? 0 : 1;
                item.apply(scanner::get_item_intel(child.native(), item.category, state));
                made[i] = make(std::move(item));
            }
        });
        for (std::size_t i = 0; i < count; ++i) take(std::move(*made[i]), kept.size());
    }
    return {};
}

}  // namespace

platform::Result<std::vector<scanner::ScannedItem>> get_item_children(const std::string& path) {
    std::vector<scanner::ScannedItem> items;
    auto keep = [](scanner::ScannedItem&& item) { return std::move(item); };
    auto take = [&](scanner::ScannedItem&& item, std::size_t) { items.push_back(std::move(item)); };
    if (auto listed = each_child<scanner::ScannedItem>(path, keep, take); !listed.ok())
        return platform::Failure{listed.error()};
    return items;
}

platform::Result<void> render_item_children(const std::string& path,
                                            const std::function<std::string(scanner::ScannedItem&&)>& render,
                                            const std::function<void(std::string&&, std::size_t count)>& take) {
    return each_child<std::string>(path, render, take);
}

}  // namespace lib
