#include <limits>

#include "platform/walker.h"
#include "vault/folder_tools.h"

namespace vault {

std::uint64_t dir_size_simple(const std::filesystem::path& path) {
    std::uint64_t total = 0;
    platform::Walker walker(path, std::numeric_limits<std::size_t>::max());
    while (auto item = walker.next()) {
        if (!item->entry || !item->entry->is_file()) continue;
        // A followed start link still counts as a link, not as the file behind it.
        if (item->entry->followed_link) continue;
        if (const auto& meta = item->entry->metadata()) total += static_cast<std::uint64_t>(meta->st_size);
    }
    return total;
}

}  // namespace vault
