#include <limits>

#include "platform/tree_copy.h"
#include "platform/walker.h"

namespace platform {

namespace fs = std::filesystem;

Tally source_tally(const fs::path& path) {
    Tally t;
    Walker walker(path, std::numeric_limits<std::size_t>::max(), 10, Links::Follow);
    while (auto item = walker.next()) {
        if (!item->entry || !item->entry->is_file()) continue;
        if (const auto& meta = item->entry->metadata()) {
            t.bytes += meta->size;
            t.files += 1;
        }
    }
    return t;
}

Tally tree_tally(const fs::path& path) {
    Tally t;
    Walker walker(path, std::numeric_limits<std::size_t>::max());
    while (auto item = walker.next()) {
        if (!item->entry || !item->entry->is_file() || item->entry->followed_link) continue;
        const auto& meta = item->entry->metadata();
        t.bytes += meta ? meta->size : 0;
        t.files += 1;
    }
    return t;
}

}  // namespace platform
