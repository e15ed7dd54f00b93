#include "lib/drilldown.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/files.h"
#include "platform/text.h"
#include "scanner/advisor.h"

namespace lib {

namespace {

constexpr std::uint64_t kMinSize = 1048576;

// A folder (or a link to one) is walked; anything else counts with its own length.
std::uint64_t measure(const std::filesystem::path& child) {
    const auto st = platform::entry_info(child);
    if (!st) return 0;
    if (st->is_dir()) return platform::folder_size(child);
    if (st->is_link() && platform::is_dir_following(child)) return platform::folder_size(child);
    return st->size;
}

}  // namespace

platform::Result<void> visit_item_children(const std::string& path,
                                           const std::function<void(scanner::ScannedItem&&, std::size_t)>& visit) {
    // A path with a NUL byte cannot name anything; it must not be cut short at the NUL.
    if (path.find('\0') != std::string::npos || !platform::target_exists(path))
        return platform::Failure{"Path does not exist"};

    // The whole listing first, so no handle stays open while the children are walked.
    // Listing a folder must not make it look recently used: the advisor reads access ages.
    std::vector<std::string> names;
    if (auto err = platform::list_names(path, names); err && names.empty())
        return platform::Failure{"Cannot read directory: " + platform::system_text(*err)};

    // Measured first and ordered as small (size, name) pairs, so that each record is built
    // in its final order and can be handed on at once: a folder of thousands of children
    // never holds all its records.
    struct Kept {
        std::uint64_t size;
        const std::string* name;
    };
    const std::filesystem::path base(path);
    std::vector<Kept> kept;
    for (const auto& name : names) {
        const std::uint64_t size = measure(base / name);
        if (size >= kMinSize) kept.push_back({size, &name});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.size > b.size; });

    // To the user a listing is one moment: one look at what runs serves every verdict.
    const scanner::SystemState state = scanner::SystemState::detect();
    for (const Kept& k : kept) {
        const std::filesystem::path child = base / *k.name;
        scanner::ScannedItem item;
        item.path = platform::path_text(child);
        item.name = platform::lossy_utf8(*k.name);
        item.size_bytes = k.size;
        item.category = "Drill-down";
        item.subcategory = path;
        item.apply(scanner::get_item_intel(child.native(), item.category, state));
        visit(std::move(item), kept.size());
    }
    return {};
}

platform::Result<std::vector<scanner::ScannedItem>> get_item_children(const std::string& path) {
    std::vector<scanner::ScannedItem> items;
    auto keep = [&](scanner::ScannedItem&& item, std::size_t) { items.push_back(std::move(item)); };
    if (auto visited = visit_item_children(path, keep); !visited.ok()) return platform::Failure{visited.error()};
    return items;
}

}  // namespace lib
