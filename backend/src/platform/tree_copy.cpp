#include "platform/tree_copy.h"

#include <fmt/format.h>

#include <climits>
#include <cerrno>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_ops.h"
#include "platform/walker.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

void copied_one() { copy_hook_step(); }

constexpr std::string_view kPartialPrefix = ".veltrane-partial-";

// The identities of those of `paths` that exist.
std::vector<FileId> ids_of(const std::vector<fs::path>& paths) {
    std::vector<FileId> ids;
    for (const auto& p : paths) {
        if (auto id = file_id(p)) ids.push_back(*id);
    }
    return ids;
}

// Whether what the entry is (as the walk sees it) is one of `ids`; never where it cannot be read.
bool is_one_of(const WalkEntry& e, const std::vector<FileId>& ids) {
    if (!e.metadata()) return false;
    for (const auto& id : ids) {
        if (e.metadata()->id() == id) return true;
    }
    return false;
}

Failure walk_failure(const WalkError& error) {
    const char* what = error.stage == WalkError::Stage::Read ? "entry error: " : "readdir failed: ";
    return Failure{what + system_text(error.error)};
}

// "copy failed: {}": the system's text, or which file changed while it was copied.
Failure copy_failure(const fs::path& file, int err) {
    if (err == kChangedWhileCopied) return Failure{"copy failed: " + changed_while_copied_text(file)};
    return Failure{"copy failed: " + system_text(err)};
}

// Copies the file the walk listed last, opened relative to the folder that listed it; a
// link that led nowhere when it was listed is copied from nothing.
std::optional<int> copy_listed(const Walker& walker, const WalkEntry& e, const fs::path& target, Existing existing,
                               EntryInfo& read) {
    const auto& listed = e.metadata();
    if (!listed) return ENOENT;
    const std::string name = e.path.filename().string();
    return copy_listed_file(walker.dir_fd(), name.c_str(), *listed, e.is_link, target, existing, nullptr, &read);
}

void count_file(Tally* copied, const EntryInfo& read) {
    if (copied) {
        copied->bytes += read.size;
        copied->files += 1;
    }
}

// A link back to a folder that is being copied (the source or one of its ancestors), or
// to a folder above the source, is made again as a link with the same target text instead
// of being entered: entering it would copy the same folders again and again.
Result<void> copy_loop_link(const WalkEntry& entry, const fs::path& target) {
    if (!entry.is_link) return Failure{"copy failed: " + system_text(ELOOP)};
    std::error_code ec;
    fs::path link_text = fs::read_symlink(entry.path, ec);
    if (ec) return Failure{"copy failed: " + ec.message()};
    if (auto there = entry_info(target)) {
        // What stands at the target is replaced, as for a file; a folder there stays.
        if (there->is_dir()) return Failure{"copy failed: " + system_text(EISDIR)};
        if (auto err = remove_file(target)) return Failure{"copy failed: " + system_text(*err)};
    }
    if (auto err = make_link(link_text, target)) return Failure{"copy failed: " + system_text(*err)};
    return {};
}

// `log` is null where nothing is listed.
Result<void> copy_tree(const fs::path& source, const fs::path& destination, std::vector<CopiedEntry>* log,
                       Tally* copied, const std::vector<fs::path>& never_enter) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return Failure{"mkdir failed: " + ec.message()};
    // A link to the destination would copy the growing copy into itself until the names
    // grow too long; one to the folder the copy is made in would copy its neighbours (a
    // whole volume, the vault) along.
    std::vector<FileId> fenced = ids_of(never_enter);
    for (const auto& own : {destination, destination.parent_path()}) {
        if (auto id = own.empty() ? std::nullopt : file_id(own)) fenced.push_back(*id);
    }

    // A link to a folder above the source (its parent, say) would copy the source again
    // inside itself, and everything beside it: it is made again as a link, like a loop.
    const std::vector<FileId> above = ids_up_from(source);
    auto leads_above = [&](const WalkEntry& e) { return e.is_link && is_one_of(e, above); };

    // One listing open at a time, however deep the tree.
    Walker walker(source, std::numeric_limits<std::size_t>::max(), 1, Links::Follow);
    // The copy of the folder at each depth of the walk.
    std::vector<fs::path> copies{destination};
    while (auto item = walker.next()) {
        if (item->error) return walk_failure(*item->error);
        const WalkEntry& e = *item->entry;
        if (e.depth == 0) {
            if (!e.is_dir()) return Failure{"readdir failed: " + system_text(ENOTDIR)};
            if (on_kernel_fs(e.path)) return Failure{"copy failed: " + system_text(EINVAL)};
            continue;
        }
        copies.resize(e.depth);
        const fs::path target = copies.back() / e.path.filename();
        // The entry's own state was taken before anything of it was read.
        const bool listed = log && !e.via_link && e.own;
        auto note = [&](CopiedEntry::Kind kind) {
            if (listed)
                log->push_back({e.is_link ? CopiedEntry::Kind::Link : kind, e.path, target, *e.own, wall_clock()});
        };
        if (e.is_dir()) {
            if (is_one_of(e, fenced)) {
                if (!e.loop) walker.skip_current_dir();  // a loop is not entered anyway
                if (!e.is_link) continue;  // a folder mounted there is left out
                note(CopiedEntry::Kind::Folder);
                if (auto linked = copy_loop_link(e, target); !linked.ok()) return linked;
                copied_one();
                continue;
            }
            note(CopiedEntry::Kind::Folder);
            if (e.loop || leads_above(e)) {
                if (!e.loop) walker.skip_current_dir();
                if (auto linked = copy_loop_link(e, target); !linked.ok()) return linked;
                copied_one();
                continue;
            }
            // The kernel's folders (a link to /proc or /sys) hold views of the kernel, not files.
            if (on_kernel_fs(e.path)) return Failure{"copy failed: " + system_text(EINVAL)};
            fs::create_directories(target, ec);
            if (ec) return Failure{"mkdir failed: " + ec.message()};
            copies.push_back(target);
            copied_one();
            continue;
        }
        EntryInfo read;
        const FileTime started = wall_clock();
        const auto err = copy_listed(walker, e, target, Existing::Replace, read);
        if (err && !(log && *err == kChangedWhileCopied)) return copy_failure(e.path, *err);
        note(CopiedEntry::Kind::File);
        if (listed) log->back().started = started;
        // Another file was put in its place between the two looks, or the file changed while
        // it was read: it must never count as copied, and stays where it is.
        if (listed && (err || (!e.is_link && !read.same_file(*e.own)))) log->back().before.inode = 0;
        if (!err) count_file(copied, read);
        copied_one();
    }
    return {};
}

// The tree as it stands: links made again with their own text, nothing followed.
Result<void> copy_as_is(const fs::path& source, const fs::path& destination, Tally* copied,
                        const std::vector<fs::path>& never_enter) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return Failure{"mkdir failed: " + ec.message()};
    std::vector<FileId> fenced = ids_of(never_enter);
    if (auto id = file_id(destination)) fenced.push_back(*id);
    Walker walker(source, std::numeric_limits<std::size_t>::max(), 1, Links::Own);
    std::vector<fs::path> copies{destination};
    while (auto item = walker.next()) {
        if (item->error) return walk_failure(*item->error);
        const WalkEntry& e = *item->entry;
        if (e.depth == 0) {
            if (!e.is_dir() || e.followed_link) return Failure{"readdir failed: " + system_text(ENOTDIR)};
            continue;
        }
        copies.resize(e.depth);
        const fs::path target = copies.back() / e.path.filename();
        if (e.is_dir()) {
            if (is_one_of(e, fenced)) {
                walker.skip_current_dir();
                continue;
            }
            if (auto err = make_dir(target); err && *err != EEXIST)
                return Failure{"mkdir failed: " + system_text(*err)};
            copies.push_back(target);
            copied_one();
            continue;
        }
        if (e.type == EntryType::Symlink) {
            fs::path link_text = fs::read_symlink(e.path, ec);
            if (ec) return Failure{"copy failed: " + ec.message()};
            if (auto err = make_link(link_text, target)) return Failure{"copy failed: " + system_text(*err)};
            copied_one();
            continue;
        }
        EntryInfo read;
        if (auto err = copy_listed(walker, e, target, Existing::Refuse, read)) return copy_failure(e.path, *err);
        count_file(copied, read);
        copied_one();
    }
    return {};
}

}  // namespace

Result<void> copy_folder_as_is(const fs::path& source, const fs::path& destination, Tally* copied,
                               const std::vector<fs::path>& never_enter) {
    return copy_as_is(source, destination, copied, never_enter);
}

Result<void> copy_folder(const fs::path& source, const fs::path& destination, Tally* copied,
                         const std::vector<fs::path>& never_enter) {
    return copy_tree(source, destination, nullptr, copied, never_enter);
}

Result<void> copy_folder_logged(const fs::path& source, const fs::path& destination, std::vector<CopiedEntry>& log,
                                const std::vector<fs::path>& never_enter) {
    if (auto own = entry_info(source)) {
        log.push_back({own->is_link() ? CopiedEntry::Kind::Link : CopiedEntry::Kind::Folder, source, destination, *own,
                       wall_clock()});
    }
    return copy_tree(source, destination, &log, nullptr, never_enter);
}

fs::path partial_path(const fs::path& final) {
    const std::string name = final.filename().string();
    std::string partial = std::string(kPartialPrefix) + name;
    if (partial.size() > NAME_MAX) {
        // A long name is cut at a character boundary and told apart from other names cut
        // the same way by a digest of the whole name.
        const std::string digest = fmt::format("-{:016x}", std::hash<std::string>{}(name));
        std::size_t cut = NAME_MAX - digest.size();
        while (cut > 0 && (static_cast<unsigned char>(partial[cut]) & 0xC0) == 0x80) --cut;
        partial = partial.substr(0, cut) + digest;
    }
    return final.parent_path() / partial;
}

bool is_partial_name(const std::string& name) { return name.rfind(kPartialPrefix, 0) == 0; }

}  // namespace platform
