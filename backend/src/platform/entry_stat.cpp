/*
 * Narrows the result of entry_info to size and birth time.
 */
#include "platform/entry_stat.h"

namespace platform {

std::optional<EntryStat> entry_stat(const std::filesystem::path& path) {
    auto info = entry_info(path);
    if (!info) return std::nullopt;
    return EntryStat{info->size, info->birth};
}

}  // namespace platform
