#include "vault/refused_paths.h"

#include <system_error>

#include "platform/folders.h"
#include "vault/path_parts.h"
#include "vault/store.h"

namespace vault {

namespace fs = std::filesystem;

namespace {

fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : r;
}

bool inside_or_same(const fs::path& a, const fs::path& b) {
    std::string as = a.string(), bs = b.string();
    while (as.size() > 1 && as.back() == '/') as.pop_back();
    while (bs.size() > 1 && bs.back() == '/') bs.pop_back();
    if (as == bs) return true;
    if (bs == "/") return !as.empty() && as.front() == '/';
    return as.size() > bs.size() && as.compare(0, bs.size(), bs) == 0 && as[bs.size()] == '/';
}

// Each folder both with only its home part resolved and wholly resolved (a link there).
std::vector<fs::path> both_forms(const fs::path& base, const fs::path& rel) {
    return {resolved(base) / rel, resolved(base / rel)};
}

}  // namespace

std::vector<fs::path> scan_target_folders(const fs::path& home) {
    static const char* const relative[] = {
        "Library/Caches",
        "Library/Application Support",
        "Library/Logs",
        "Library/Saved Application State",
        "Library/Developer/Xcode/DerivedData",
        "Library/Developer/Xcode/Archives",
        "Library/Developer/CoreSimulator",
        "Library/Developer/Xcode/iOS DeviceSupport",
        "Library/Android",
        ".gradle",
        ".cargo/registry",
        ".npm",
        "Library/Containers/com.docker.docker",
        "Library/Containers/com.utmapp.UTM/Data/Documents",
        "Library/Mail",
        "Library/Messages",
        "Music",
        "Movies",
        "Downloads",
        "Documents",
        "Desktop",
        "",  // the applications folder, absolute
        ".Trash",
    };
    std::vector<fs::path> out;
    for (const char* rel : relative) out.push_back(*rel ? home / rel : platform::roots().applications);
    return out;
}

fs::path move_form(const std::string& path) {
    PathParts parts = split_last(path);
    if (!parts.name) return resolved(path.empty() ? fs::path(".") : fs::path(path));
    fs::path parent = parts.parent.empty() ? fs::path(".") : fs::path(parts.parent);
    return resolved(parent) / *parts.name;
}

bool touches_store(const fs::path& canonical) {
    fs::path home = veltrane_dir().parent_path();
    for (const auto& store : {both_forms(home, ".veltrane"), both_forms(home, ".veltrane/vault")}) {
        for (const auto& s : store) {
            if (inside_or_same(canonical, s) || inside_or_same(s, canonical)) return true;
        }
    }
    return false;
}

bool is_refused_path(const std::string& path) {
    fs::path p = move_form(path);
    if (p == "/" || touches_store(p)) return true;
    if (auto home = platform::home_dir(); home && inside_or_same(resolved(*home), p)) return true;
    fs::path scan_home = platform::home_dir().value_or(fs::path("/Users/default"));
    for (const auto& target : scan_target_folders(scan_home)) {
        for (const auto& form : {resolved(target.parent_path()) / target.filename(), resolved(target)}) {
            if (p == form) return true;
        }
    }
    return false;
}

}  // namespace vault
