#include "duplicates/duplicates.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "duplicates/content.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "platform/parallel_walk.h"
#include "platform/text.h"

namespace duplicates {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMinSize = 1048576;
constexpr std::size_t kMaxDepth = 5;

// Paths are kept as their text: a file system path object also holds each of its
// components, several times the memory, and a group can hold thousands of files.
struct SizeBucket {
    std::uint64_t size;
    std::vector<ListedFile> files;  // in the order the walk met them
};

struct PrefixKeyHash {
    std::size_t operator()(const PrefixKey& k) const { return static_cast<std::size_t>(k.low); }
};

// A file of 1 MiB or more as the walk met it.
struct Found {
    ListedFile file;
    std::uint64_t size;
};

// The files of 1 MiB or more under `root`, in walk order. The walk is the scan's, on the
// worker pool: depth first in listing order, down to five levels below the root.
std::vector<Found> files_under(const fs::path& root) {
    // A root that is a file, or a link to one, is the walk's only entry.
    const auto self = platform::target_info(root);
    if (!self) return {};
    if (!self->is_dir()) {
        if (!self->is_file() || self->size < kMinSize) return {};
        const auto own = platform::entry_info(root);
        const auto folder = platform::target_info(root.has_parent_path() ? root.parent_path() : fs::path("."));
        if (!own || !folder) return {};
        const std::size_t name_at = root.native().size() - root.filename().native().size();
        return {Found{ListedFile{root.native(), name_at, folder->id(), self->id(), own->is_link()}, self->size}};
    }
    platform::ParallelWalk<std::vector<Found>> walk;
    walk.max_depth = kMaxDepth;
    walk.on_file = [](std::vector<Found>& part, const platform::WalkFolder& folder, const platform::DirEntry& e) {
        if (!e.info || e.info->size < kMinSize) return;
        std::string path = platform::join_path(folder.path, e.name);
        const std::size_t name_at = path.size() - e.name.size();
        part.push_back(Found{ListedFile{std::move(path), name_at, folder.id, e.info->id()}, e.info->size});
    };
    walk.append = [](std::vector<Found>& into, std::vector<Found>&& later) {
        if (into.empty()) into = std::move(later);
        else into.insert(into.end(), std::make_move_iterator(later.begin()), std::make_move_iterator(later.end()));
    };
    return walk.run(root.native());
}

// Same size, same first read: the groups of one size, each confirmed byte for byte.
std::vector<DuplicateGroup> groups_of_size(SizeBucket& bucket) {
    auto& files = bucket.files;
    std::vector<std::optional<PrefixKey>> keys(files.size());
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
        if (auto prefix = read_prefix(files[i], bucket.size)) keys[i] = prefix_key(*prefix);
    });

    // Content table, its entries in the order of their first path.
    std::unordered_map<PrefixKey, std::size_t, PrefixKeyHash> index;
    std::vector<std::vector<std::size_t>> entries;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!keys[i]) continue;
        auto [it, fresh] = index.try_emplace(*keys[i], entries.size());
        if (fresh) entries.emplace_back();
        entries[it->second].push_back(i);
    }

    std::vector<DuplicateGroup> out;
    for (const auto& entry : entries) {
        if (entry.size() < 2) continue;
        // Each file belongs to one entry: it moves there.
        std::vector<ListedFile> members;
        members.reserve(entry.size());
        for (auto i : entry) members.push_back(std::move(files[i]));
        // Equal prefixes do not make equal files: only byte-identical classes are reported.
        // The comparison starts at the first byte, as the keys are only hashes of the prefix.
        for (const auto& cls : equal_classes(members, bucket.size, 0)) {
            DuplicateGroup g;
            g.hash = hash_text(keys[entry[cls.front()]]->head);
            g.file_name = platform::path_text(fs::path(members[cls.front()].path).filename());
            g.size_bytes = bucket.size;
            g.count = static_cast<std::uint32_t>(cls.size());
            g.total_wasted = bucket.size * (cls.size() - 1);
            for (auto m : cls) g.paths.push_back(platform::path_text(members[m].path));
            out.push_back(std::move(g));
        }
    }
    return out;
}

}  // namespace

void to_json(platform::Json& j, const DuplicateGroup& v) {
    j = platform::Json::object();
    j["hash"] = v.hash;
    j["file_name"] = v.file_name;
    j["size_bytes"] = v.size_bytes;
    j["count"] = v.count;
    j["total_wasted"] = v.total_wasted;
    j["paths"] = v.paths;
}

std::string hash_text(std::string_view prefix) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < prefix.size() && i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(prefix[i]);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

std::vector<DuplicateGroup> find_duplicates() {
    const fs::path home = platform::home_dir().value_or(fs::path("/Users/default"));

    // The roots are walked side by side, each in its own walk order; their files are then
    // taken in root order, so the result is that of walking one root after the other.
    std::vector<fs::path> roots;
    for (const char* name : {"Desktop", "Documents", "Downloads"}) {
        fs::path root = home / name;
        if (platform::target_exists(root)) roots.push_back(std::move(root));
    }
    std::vector<std::vector<Found>> found(roots.size());
    tbb::parallel_for(std::size_t{0}, roots.size(), [&](std::size_t r) { found[r] = files_under(roots[r]); });

    // Size table in the order sizes were first met, so that results do not depend on
    // hashing order.
    // The walk's records and the tables that sort them are let go before the comparisons,
    // which hold only the buckets.
    std::vector<SizeBucket> buckets;
    {
        std::unordered_map<std::uint64_t, std::size_t> bucket_of;
        // A file reached twice (hard links, a root that leads into another) is one file.
        std::unordered_set<platform::FileId, platform::FileIdHash> seen;
        for (auto& root_files : found) {
            for (auto& f : root_files) {
                if (!seen.insert(f.file.file).second) continue;
                auto [it, fresh] = bucket_of.try_emplace(f.size, buckets.size());
                if (fresh) buckets.push_back(SizeBucket{f.size, {}});
                buckets[it->second].files.push_back(std::move(f.file));
            }
        }
        std::vector<std::vector<Found>>().swap(found);
    }
    // Sizes met once cannot hold duplicates.
    std::erase_if(buckets, [](const SizeBucket& b) { return b.files.size() < 2; });

    // Sizes are independent of one another: read and compare them in parallel, then put the
    // results back in size-table order.
    std::vector<std::vector<DuplicateGroup>> per_size(buckets.size());
    tbb::parallel_for(std::size_t{0}, buckets.size(), [&](std::size_t i) { per_size[i] = groups_of_size(buckets[i]); });

    std::vector<DuplicateGroup> groups;
    for (auto& part : per_size)
        for (auto& g : part) groups.push_back(std::move(g));
    std::stable_sort(groups.begin(), groups.end(),
                     [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.total_wasted > b.total_wasted; });
    return groups;
}

}  // namespace duplicates
