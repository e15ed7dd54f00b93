#include "vault/refused_paths.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "scanner/targets.h"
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

// A folder both with only its parent resolved and wholly resolved (a link there).
std::vector<fs::path> both_forms(const fs::path& p) { return {resolved(p.parent_path()) / p.filename(), resolved(p)}; }

bool names_folder(const std::string& path) {
    auto ends_with = [&](const char* tail) {
        std::string t(tail);
        return path.size() >= t.size() && path.compare(path.size() - t.size(), t.size(), t) == 0;
    };
    return ends_with("/") || ends_with("/.") || ends_with("/..");
}

}  // namespace

MoveForm move_form(const std::string& path) {
    std::string absolute = path;
    if (!path.empty() && path.front() != '/') {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (!ec) absolute = join(cwd.string(), path);
    }
    if (names_folder(absolute)) {
        // The system follows a link before a trailing "/", so checking the link itself
        // would check one thing and move another.
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(absolute.c_str(), nullptr), &std::free);
        if (real) return {fs::path(real.get()), std::string(real.get())};
        return {fs::path(absolute), absolute};
    }
    PathParts parts = split_last(absolute);
    if (!parts.name) return {fs::path(absolute), absolute};
    return {resolved(parts.parent.empty() ? fs::path("/") : fs::path(parts.parent)) / *parts.name, absolute};
}

bool touches_store(const fs::path& canonical) {
    for (const fs::path& store : {veltrane_dir(), vault_dir()}) {
        for (const auto& s : both_forms(store)) {
            if (platform::inside_or_same(canonical, s) || platform::inside_or_same(s, canonical)) return true;
        }
    }
    return false;
}

bool is_refused_path(const fs::path& acted) {
    if (acted == "/" || touches_store(acted)) return true;
    if (auto home = platform::home_dir(); home && platform::inside_or_same(resolved(*home), acted)) return true;
    // Every folder that holds a scan target, or is one, in each spelling the target can
    // have: under the resolved home folder, with its parent resolved, and wholly resolved.
    const fs::path scan_home = platform::home_dir().value_or(fs::path("/Users/default"));
    for (const auto& home : {scan_home, resolved(scan_home)}) {
        for (const auto& target : scanner::get_scan_targets(home)) {
            std::vector<fs::path> forms = both_forms(target.path);
            forms.push_back(target.path);
            for (const auto& form : forms) {
                if (platform::inside_or_same(form, acted)) return true;
            }
        }
    }
    return false;
}

}  // namespace vault
