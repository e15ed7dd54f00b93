#include "vault/refused_paths.h"

#include <climits>
#include <limits>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/mount_table.h"
#include "platform/walker.h"
#include "scanner/advisor_tables.h"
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

bool contains_id(const std::vector<platform::FileId>& ids, const platform::FileId& id) {
    for (const auto& i : ids) {
        if (i == id) return true;
    }
    return false;
}

// The identities of the vault's own folders.
std::vector<platform::FileId> store_ids() {
    std::vector<platform::FileId> ids;
    for (const fs::path& store : {veltrane_dir(), vault_dir()}) {
        if (auto id = platform::file_id(store)) ids.push_back(*id);
    }
    return ids;
}

// The identities of the vault's folders and of every folder above them.
std::vector<platform::FileId> store_and_above_ids() {
    std::vector<platform::FileId> ids;
    for (const fs::path& store : {veltrane_dir(), vault_dir()}) {
        auto up = platform::ids_up_from(store);
        ids.insert(ids.end(), up.begin(), up.end());
    }
    return ids;
}

// What the advisor's first three rules call Protected: system folders, SSH and GPG keys.
bool advisor_protects(const std::string& text) {
    using namespace scanner::advisor_detail;
    const scanner::SharedSystemState state;  // these rules look at the path only
    const Facts facts(text, "", state, nullptr);
    for (const auto& rule : path_rules()) {
        if (rule.label != "1" && rule.label != "2" && rule.label != "3") continue;
        if (facts.holds(rule.when)) return true;
    }
    return false;
}

bool names_folder(const std::string& path) {
    auto ends_with = [&](const char* tail) {
        std::string t(tail);
        return path.size() >= t.size() && path.compare(path.size() - t.size(), t.size(), t) == 0;
    };
    return ends_with("/") || ends_with("/.") || ends_with("/..");
}

// An entry as itself (a link as the link) and what it leads to.
void add_place(std::vector<platform::FileId>& ids, const fs::path& p) {
    if (auto own = platform::entry_info(p)) ids.push_back(own->id());
    if (auto to = platform::target_info(p)) ids.push_back(to->id());
}

// The protected places as this machine has them, by identity.
struct ProtectedPlaces {
    // Never moved themselves: the root, the home folder, the scan targets and every folder
    // above them (what is inside them moves).
    std::vector<platform::FileId> whole;
    // Nothing in them moves either: the system's folders, the SSH and GPG keys, the
    // vault's own folders.
    std::vector<platform::FileId> with_contents;
    // The same folders by where they lie in their file systems: a bind mount of a folder
    // deep inside one has an identity of its own, but not a place of its own.
    std::vector<platform::MountEntry> mounts;
    std::vector<platform::FsLocation> with_contents_at;
    bool any(const platform::FileId& id) const { return contains_id(whole, id) || contains_id(with_contents, id); }
};

ProtectedPlaces protected_places() {
    ProtectedPlaces p;
    const fs::path& root = platform::roots().root;
    for (const char* name : {"usr", "bin", "sbin", "System"}) add_place(p.with_contents, root / name);
    // The folders of /usr by their own identity too: a bind mount of /usr/bin shows it
    // without /usr above it.
    std::vector<std::string> names;
    platform::list_names(root / "usr", names);
    for (const auto& name : names) {
        if (platform::is_dir_following(root / "usr" / name)) add_place(p.with_contents, root / "usr" / name);
    }
    const auto home = platform::home_dir();
    if (home) {
        for (const char* keys : {".ssh", ".gnupg"}) add_place(p.with_contents, *home / keys);
    }
    for (const fs::path& store : {veltrane_dir(), vault_dir()}) add_place(p.with_contents, store);
    p.mounts = platform::read_mount_table();
    std::vector<fs::path> system_and_keys = {root / "usr",    root / "bin",   root / "sbin",
                                             root / "System", veltrane_dir(), vault_dir()};
    if (home) {
        system_and_keys.push_back(*home / ".ssh");
        system_and_keys.push_back(*home / ".gnupg");
    }
    for (const auto& folder : system_and_keys) {
        if (!platform::is_dir_following(folder)) continue;
        if (auto at = platform::fs_location(p.mounts, resolved(folder))) p.with_contents_at.push_back(*at);
    }

    std::vector<fs::path> kept = {fs::path("/")};
    if (home) kept.push_back(*home);
    for (const auto& target : scanner::get_scan_targets(home.value_or(fs::path("/Users/default"))))
        kept.push_back(target.path);
    for (const auto& folder : kept) {
        add_place(p.whole, folder);
        auto up = platform::ids_up_from(folder);
        p.whole.insert(p.whole.end(), up.begin(), up.end());
    }
    return p;
}

}  // namespace

bool reaches_protected_place(const fs::path& acted, std::optional<std::uint64_t>* size) {
    const auto own = platform::entry_info(acted);
    if (!own) return false;
    const ProtectedPlaces places = protected_places();
    if (places.any(own->id())) return true;
    // Inside a protected folder, however the path reaches it (a bind mount of it, a link
    // above the item).
    for (const auto& id : platform::ids_up_from(acted.parent_path())) {
        if (contains_id(places.with_contents, id)) return true;
    }
    // A link that leads to a system folder or the keys, or into one. (A link to the home
    // folder or a scan folder moves as a link: that never takes the folder along.)
    if (own->is_link()) {
        for (const auto& id : platform::ids_up_from(acted)) {
            if (contains_id(places.with_contents, id)) return true;
        }
    }
    // By place in the file system: the item inside a protected folder or holding one, or a
    // mount inside the item that shows a folder of, in or above a protected one.
    if (!places.with_contents_at.empty()) {
        const fs::path at = resolved(acted.parent_path()) / acted.filename();
        if (const auto here = platform::fs_location(places.mounts, at)) {
            for (const auto& folder : places.with_contents_at) {
                if (platform::inside_location(*here, folder) || platform::inside_location(folder, *here)) return true;
            }
        }
        for (const auto& m : places.mounts) {
            if (m.mount_point == at || !platform::inside_or_same(m.mount_point, at)) continue;
            const platform::FsLocation shown{m.device, m.root};
            for (const auto& folder : places.with_contents_at) {
                if (platform::inside_location(shown, folder) || platform::inside_location(folder, shown)) return true;
            }
        }
    }
    // A protected place inside the item: a folder (a mount of one included), or a protected
    // entry that is itself a link.
    // The same walk measures the item as dir_size_simple does, so that a move walks it once.
    std::uint64_t total = 0;
    platform::Walker walker(acted, std::numeric_limits<std::size_t>::max());
    while (auto item = walker.next()) {
        if (!item->entry) continue;
        const auto& e = *item->entry;
        if (e.is_file() && !e.followed_link) {
            if (const auto& meta = e.metadata()) total += meta->size;
        }
        if (e.depth == 0) continue;
        if (!e.is_dir() && e.type != platform::EntryType::Symlink) continue;
        if (const auto& meta = e.metadata(); meta && places.any(meta->id())) return true;
    }
    if (size) *size = total;
    return false;
}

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

bool touches_store(const fs::path& path) {
    const fs::path canonical = resolved(path);
    for (const fs::path& store : {veltrane_dir(), vault_dir()}) {
        for (const auto& s : both_forms(store)) {
            if (platform::inside_or_same(canonical, s) || platform::inside_or_same(s, canonical)) return true;
        }
    }
    // The same folders reached another way (a bind mount, a second mount of the volume):
    // the path or a folder above it is the store, or the path is a folder above the store.
    const auto stores = store_ids();
    for (const auto& id : platform::ids_up_from(path)) {
        if (contains_id(stores, id)) return true;
    }
    if (auto id = platform::file_id(path); id && contains_id(store_and_above_ids(), *id)) return true;
    return false;
}

bool is_refused_path(const fs::path& acted) {
    if (acted == "/" || touches_store_as_entry(acted)) return true;
    const auto home = platform::home_dir();
    if (home && platform::inside_or_same(resolved(*home), acted)) return true;
    // Every folder that holds a scan target, or is one, in each spelling the target can
    // have: under the resolved home folder, with its parent resolved, and wholly resolved.
    const fs::path scan_home = home.value_or(fs::path("/Users/default"));
    std::vector<fs::path> kept_folders = {fs::path("/")};
    if (home) kept_folders.push_back(*home);
    for (const auto& h : {scan_home, resolved(scan_home)}) {
        for (const auto& target : scanner::get_scan_targets(h)) {
            std::vector<fs::path> forms = both_forms(target.path);
            forms.push_back(target.path);
            for (const auto& form : forms) {
                if (platform::inside_or_same(form, acted)) return true;
            }
            kept_folders.push_back(target.path);
        }
    }
    // The same folders reached through another path to them (a bind mount of the home
    // folder, say): the item itself, a link taken as a link, is one of them or above one.
    if (const auto own = platform::entry_info(acted)) {
        for (const auto& folder : kept_folders) {
            if (contains_id(platform::ids_up_from(folder), own->id())) return true;
        }
    }
    return false;
}

bool StoreFence::holds(const fs::path& folder) {
    if (!read_) {
        read_ = true;
        ids_ = store_ids();
        mounts_ = platform::read_mount_table();
        if (auto at = platform::fs_location(mounts_, resolved(veltrane_dir()))) store_at_ = *at;
    }
    const auto own = platform::file_id(folder);
    if (own && contains_id(ids_, *own)) return true;
    // A bind mount shows a folder of the store (or one inside it) under an identity that
    // says nothing of where it lies: only the mount table tells.
    const auto here = platform::fs_location(mounts_, resolved(folder));
    return store_at_ && here && platform::inside_location(*here, *store_at_);
}

bool touches_store_as_entry(const fs::path& acted) {
    // A link is moved as a link: only where it stands counts, not where it leads.
    for (const fs::path& store : {veltrane_dir(), vault_dir()}) {
        for (const auto& s : both_forms(store)) {
            if (platform::inside_or_same(acted, s) || platform::inside_or_same(s, acted)) return true;
        }
    }
    const auto stores = store_ids();
    const auto own = platform::entry_info(acted);
    if (own && contains_id(store_and_above_ids(), own->id())) return true;
    for (const auto& id : platform::ids_up_from(acted.parent_path())) {
        if (contains_id(stores, id)) return true;
    }
    return false;
}

bool advisor_protected(const std::string& sent, const fs::path& acted) {
    if (advisor_protects(sent) || advisor_protects(acted.string())) return true;
    // A folder holds what the rules protect: "/usr" is refused as "/usr/" is.
    const auto own = platform::entry_info(acted);
    return own && own->is_dir() && advisor_protects(platform::join_path(acted.string(), ""));
}

}  // namespace vault
