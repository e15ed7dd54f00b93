#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

SystemRoots default_roots() {
    SystemRoots r;
    // udisks mounts removable media under /media/<user> on Debian.
    std::string user;
    if (const char* u = std::getenv("USER"); u && *u) user = u;
    else if (passwd* pw = getpwuid(getuid()); pw && pw->pw_name) user = pw->pw_name;
    r.volumes = user.empty() ? std::filesystem::path("/media") : std::filesystem::path("/media") / user;
    return r;
}

SystemRoots& current_roots() {
    static SystemRoots r = default_roots();
    return r;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h);
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::filesystem::path(pw->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> data_dir() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x && x[0] == '/') return std::filesystem::path(x);
    if (auto home = home_dir()) return *home / ".local" / "share";
    return std::nullopt;
}

std::optional<std::string> ensure_private_dir(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string(std::strerror(errno));
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0) return std::string(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a folder";
    if (st.st_uid != ::geteuid()) return dir.string() + " belongs to another user";
    return std::nullopt;
}

const SystemRoots& roots() { return current_roots(); }

ScopedRoots::ScopedRoots(SystemRoots replacement) : previous_(current_roots()) {
    current_roots() = std::move(replacement);
}
ScopedRoots::~ScopedRoots() { current_roots() = previous_; }

}  // namespace platform
