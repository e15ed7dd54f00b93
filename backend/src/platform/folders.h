#pragma once
// Where things are: the user's folders and the system folders that macOS names absolutely.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace platform {

// The running user's entry in the password database; absent when it has none.
struct UserEntry {
    std::string name;
    std::string home;  // may be empty
};
std::optional<UserEntry> lookup_user();

// Replaces the password-database lookup for the lifetime of the guard (tests only), so the
// fallbacks for a user without a home folder can be reached.
class ScopedUserLookup {
public:
    explicit ScopedUserLookup(std::function<std::optional<UserEntry>()> lookup);
    ~ScopedUserLookup();
    ScopedUserLookup(const ScopedUserLookup&) = delete;
    ScopedUserLookup& operator=(const ScopedUserLookup&) = delete;

private:
    std::function<std::optional<UserEntry>()> previous_;
};

// $HOME, then the password database; absent when neither gives one.
std::optional<std::filesystem::path> home_dir();
// $XDG_DATA_HOME, else ~/.local/share; absent without a home folder.
std::optional<std::filesystem::path> data_dir();

// A folder only this user may use: created with mode 0700 when missing; refused (the
// reason as text) when something else stands there (a link too), when another user owns
// it, when it is open to other users (any group or other permission), or when it holds
// anything of another user's. A folder found open is never narrowed and used: what others
// put in it meanwhile would still be there. For the shared fallback folders under /tmp,
// where anyone can make a folder first, and for the runtime folder.
Result<void> ensure_private_dir(const std::filesystem::path& dir);

// The folder of the program's own stores, the vault and the storage history: ~/.veltrane,
// or .veltrane in the shared temporary folder when no home folder is known.
struct StoreFolder {
    std::filesystem::path dir;
    bool shared = false;  // in the temporary folder, where any user may have made it first
};
StoreFolder store_folder();

// Whether a store may be kept there, asked before every use: the shared folder only as a
// private folder of this user's (ensure_private_dir, which makes it when missing); the
// reason as text otherwise. A folder under the home folder is the user's own.
Result<void> check_store_folder(const StoreFolder& folder);

// System roots that tests replace with their own folders.
struct SystemRoots {
    std::filesystem::path applications = "/Applications";
    std::filesystem::path library = "/Library";
    std::filesystem::path volumes;  // where the desktop mounts removable media (/media/<user>)
    std::filesystem::path proc = "/proc";
    std::filesystem::path sys = "/sys";
    std::filesystem::path tmp = "/tmp";  // the shared temporary folder
    std::filesystem::path root = "/";  // where the system's own folders (usr, bin, sbin) are looked up
};

const SystemRoots& roots();

// Replaces the roots for the lifetime of the guard (tests and tools only).
class ScopedRoots {
public:
    explicit ScopedRoots(SystemRoots replacement);
    ~ScopedRoots();
    ScopedRoots(const ScopedRoots&) = delete;
    ScopedRoots& operator=(const ScopedRoots&) = delete;

private:
    SystemRoots previous_;
};

}  // namespace platform
