#include <sys/stat.h>

#include "platform/clock.h"
#include "scanner/dir_scan.h"

namespace scanner {

std::optional<std::uint64_t> days_since_access(const std::filesystem::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    const long long atime_ns = static_cast<long long>(st.st_atim.tv_sec) * 1000000000LL + st.st_atim.tv_nsec;
    const long long now_ns = platform::now().time_since_epoch().count();
    if (atime_ns > now_ns) return std::nullopt;
    return static_cast<std::uint64_t>((now_ns - atime_ns) / 1000000000LL / 86400LL);
}

}  // namespace scanner
