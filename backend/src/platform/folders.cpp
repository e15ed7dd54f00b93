/*
 * Works out where the user's home, data and store folders lie and checks that a folder is private
 * to this user. Environment variables are asked first and the password database second, through a
 * replaceable lookup that home_dir and the default media folder share. store_folder picks the
 * place, and check_store_folder sends it through ensure_private_dir only when it is the shared
 * one. The lookup and the roots are process-wide and changed without a lock, so guards must not
 * overlap with readers on other threads.
 */
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

std::optional<UserEntry> password_database_entry() {
    // getpwuid returns storage that a later call may overwrite, so both strings are copied out at
    // once.
    passwd* pw = getpwuid(getuid());
    if (!pw) return std::nullopt;
    return UserEntry{pw->pw_name ? pw->pw_name : "", pw->pw_dir ? pw->pw_dir : ""};
}

std::function<std::optional<UserEntry>()>& current_lookup() {
    static std::function<std::optional<UserEntry>()> lookup = password_database_entry;
    return lookup;
}

SystemRoots default_roots() {
    SystemRoots r;
    // udisks mounts removable media under /media/<user> on Debian.
    std::string user;
    // An empty USER counts as unset. With USER=ana the result is /media/ana; with no name at all
    // it stays /media.
    if (const char* u = std::getenv("USER"); u && *u) user = u;
    else if (auto entry = lookup_user()) user = entry->name;
    r.volumes = user.empty() ? std::filesystem::path("/media") : std::filesystem::path("/media") / user;
    return r;
}

SystemRoots& current_roots() {
    // Built on first use and then kept: a later change of USER or of the user lookup no longer
    // moves the volumes folder.
    static SystemRoots r = default_roots();
    return r;
}

}  // namespace

std::optional<UserEntry> lookup_user() { return current_lookup()(); }

ScopedUserLookup::ScopedUserLookup(std::function<std::optional<UserEntry>()> lookup) : previous_(current_lookup()) {
    // previous_ already holds the old lookup here. Nested guards must end in reverse order, or an
    // outer one's lookup comes back.
    current_lookup() = std::move(lookup);
}
ScopedUserLookup::~ScopedUserLookup() { current_lookup() = std::move(previous_); }

std::optional<std::filesystem::path> home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h);
    if (auto entry = lookup_user(); entry && !entry->home.empty()) return std::filesystem::path(entry->home);
    return std::nullopt;
}

std::optional<std::filesystem::path> data_dir() {
    // A relative value is ignored and the home folder is used instead.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x && x[0] == '/') return std::filesystem::path(x);
    if (auto home = home_dir()) return *home / ".local" / "share";
    return std::nullopt;
}

Result<void> ensure_private_dir(const std::filesystem::path& dir) {
    // An existing entry goes on to the checks below. Only the last path component is made, so a
    // missing parent fails.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Failure{std::strerror(errno)};
    // Checked through a handle on the folder itself, so what is checked is what is used.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) return Failure{dir.string() + " is not a folder"};
        return Failure{std::strerror(errno)};
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, as close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return Failure{std::strerror(err)};
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        return Failure{dir.string() + " belongs to another user"};
    }
    // A folder that others could write in may hold what they put there (a link where our
    // folder or file is expected): narrowing it now would not take that out again.
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        // The mask drops the file type bits: 040755 is shown as 755.
        return Failure{fmt::format("{} is open to other users (mode {:o})", dir.string(), st.st_mode & 07777)};
    }
    // Whatever another user made in it while it was open to them.
    DIR* d = ::fdopendir(fd);
    // On success the stream owns fd and closedir closes it; only this failure path closes it by
    // hand.
    if (!d) {
        const int err = errno;
        ::close(fd);
        return Failure{std::strerror(err)};
    }
    Result<void> result;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat inner {};
        // A link is judged by its own owner, not its target's.
        if (::fstatat(::dirfd(d), e->d_name, &inner, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        if (inner.st_uid != ::geteuid()) {
            result = Failure{dir.string() + " holds " + name + ", which belongs to another user"};
            break;
        }
    }
    ::closedir(d);
    return result;
}

StoreFolder store_folder() {
    if (auto home = home_dir()) return {*home / ".veltrane", false};
    return {roots().tmp / ".veltrane", true};
}

Result<void> check_store_folder(const StoreFolder& folder) {
    if (!folder.shared) return {};
    return ensure_private_dir(folder.dir);
}

const SystemRoots& roots() { return current_roots(); }

ScopedRoots::ScopedRoots(SystemRoots replacement) : previous_(current_roots()) {
    current_roots() = std::move(replacement);
}
ScopedRoots::~ScopedRoots() { current_roots() = previous_; }

}  // namespace platform
