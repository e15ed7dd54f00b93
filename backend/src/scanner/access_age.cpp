#include <sys/stat.h>

#include "platform/clock.h"
#include "scanner/dir_scan.h"

namespace scanner {

std::optional<std::uint64_t> days_since_access(const std::filesystem::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return platform::whole_days_since(st.st_atim.tv_sec, st.st_atim.tv_nsec, platform::now());
}

}  // namespace scanner
