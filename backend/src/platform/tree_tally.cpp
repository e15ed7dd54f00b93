#include <limits>

#include "platform/tree_copy.h"
#include "platform/walker.h"

namespace platform {

namespace fs = std::filesystem;

Tally source_tally(const fs::path& path) {
    Tally t;
    const std::vector<FileId> above = ids_up_from(path);
    Walker walker(path, std::numeric_limits<std::size_t>::max(), 10, Links::Follow);
    while (auto item = walker.next()) {
        if (!item->entry) continue;
        const auto& e = *item->entry;
        // A link to a folder above the start is not entered, as the copy does not enter it.
        if (e.depth > 0 && e.is_link && e.is_dir() && e.metadata()) {
            for (const auto& id : above) {
                if (e.metadata()->id() == id) {
                    if (!e.loop) walker.skip_current_dir();  // a loop is not entered anyway
                    break;
                }
            }
            continue;
        }
        if (!e.is_file()) continue;
        if (const auto& meta = e.metadata()) {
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
