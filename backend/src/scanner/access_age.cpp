/*
 * Gives the whole days since a path was last accessed, or nothing when its file information cannot
 * be read.
 */
#include "platform/clock.h"
#include "platform/files.h"
#include "scanner/dir_scan.h"

namespace scanner {

std::optional<std::uint64_t> days_since_access(const std::filesystem::path& path) {
    const auto st = platform::target_info(path);
    if (!st) return std::nullopt;
    return platform::whole_days_since(st->accessed.seconds, st->accessed.nanoseconds, platform::now());
}

}  // namespace scanner
