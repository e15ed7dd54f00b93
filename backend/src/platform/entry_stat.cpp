#include "platform/entry_stat.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

std::optional<EntryStat> entry_stat(const std::filesystem::path& path) {
    struct statx stx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_SIZE | STATX_BTIME, &stx) != 0) return std::nullopt;
    EntryStat out;
    out.size = stx.stx_size;
    if (stx.stx_mask & STATX_BTIME) out.birth = FileTime{stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec};
    return out;
}

}  // namespace platform
