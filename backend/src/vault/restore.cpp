// Putting an entry back where it came from. What stands there now is never replaced: the
// entry is merged into it piece by piece, so that an item that is partly back (a move that
// could not remove all of its source, or was interrupted while it did) comes back whole.
#include <cerrno>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/tree_copy.h"
#include "platform/walker.h"
#include "vault/claims.h"
#include "vault/entries.h"
#include "vault/manage.h"
#include "vault/path_parts.h"
#include "vault/refused_paths.h"
#include "vault/steps.h"
#include "vault/unfinished.h"

namespace vault {

namespace fs = std::filesystem;
using platform::system_text;

namespace {

constexpr const char* kClaimedRowSql = "SELECT original_path, vault_path FROM vault_items WHERE id = ?1";
constexpr const char* kNoRows = "Query returned no rows";
constexpr const char* kBadRow = "Invalid column type in the stored row";
constexpr std::size_t kShownKept = 5;

void discard(const fs::path& p) { (void)platform::remove_tree(p); }

// Pieces that hold the same: files by their bytes, links by their text; folders are
// entered instead, and other kinds (pipes, sockets) hold nothing to compare.
bool same_piece(const platform::EntryInfo& a, const fs::path& pa, const platform::EntryInfo& b, const fs::path& pb) {
    if (a.kind != b.kind || a.is_dir()) return false;
    if (a.is_file()) return platform::same_content(pa, pb);
    if (a.is_link()) {
        std::error_code ea, eb;
        const fs::path ta = fs::read_symlink(pa, ea), tb = fs::read_symlink(pb, eb);
        return !ea && !eb && ta == tb;
    }
    return true;
}

// An entry that is a folder with nothing but folders in it brings nothing back where a
// folder stands: restoring it there would only remove it from the vault.
bool holds_no_file(const fs::path& entry) {
    platform::Walker walker(entry, std::numeric_limits<std::size_t>::max());
    while (auto item = walker.next()) {
        if (item->error) return false;
        if (!item->entry->is_dir()) return false;
    }
    return true;
}

class Merge {
public:
    Merge(std::vector<fs::path> fence, Unfinished& record) : fence_(std::move(fence)), record_(record) {}

    // Puts the piece `from` of the entry at `to`: moved or copied where nothing stands, a
    // folder entered where a folder stands, dropped where the same stands, and otherwise
    // kept in the vault.
    void place(const fs::path& from, const fs::path& to) {
        if (error_) return;
        // An unfinished copy of an interrupted attempt goes first.
        if (const fs::path partial = platform::partial_path(to); platform::entry_exists(partial)) discard(partial);
        if (!platform::entry_exists(to)) {
            auto err = platform::rename_no_replace(from, to);
            if (!err) {
                ++placed_;
                step("placed");
                return;
            }
            if (*err == EXDEV) {
                auto copied = copy_into_place(from, to);
                if (!copied.ok()) {
                    error_ = copied.error();
                    return;
                }
                if (copied.value()) {
                    ++placed_;
                    if (auto removed = remove_entry(from); !removed.ok()) {
                        error_ = "the item is back at " + platform::path_text(to) +
                                 " but its vault copy could not be removed: " + removed.error();
                    }
                    return;
                }
                // Something took the place meanwhile: merged below like anything standing there.
            } else if (*err != EEXIST) {
                error_ = system_text(*err);
                return;
            }
        }
        const auto f = platform::entry_info(from);
        if (!f) {
            error_ = system_text(errno);
            return;
        }
        const auto t = platform::entry_info(to);
        if (!t) {
            kept_.push_back(to);  // it went again meanwhile: the next attempt puts it back
            return;
        }
        if (f->is_dir() && t->is_dir()) {
            // A folder of the vault's own mounted there: nothing is written into it.
            if (store_fence_.holds(to)) {
                kept_.push_back(to);
                return;
            }
            // Merged piece by piece from here: a kill leaves an entry partly or wholly back.
            record_.begin();
            std::vector<std::string> names;
            if (auto err = platform::list_names(from, names)) {
                error_ = system_text(*err);
                return;
            }
            for (const auto& name : names) place(from / name, to / name);
            if (error_) return;
            if (auto err = platform::remove_empty_dir(from); err && *err != ENOTEMPTY && *err != EEXIST)
                error_ = system_text(*err);
            return;
        }
        if (same_piece(*f, from, *t, to)) {
            if (auto removed = remove_entry(from); !removed.ok()) error_ = removed.error();
            step("dropped");
            return;
        }
        kept_.push_back(to);
    }

    const std::vector<fs::path>& kept() const { return kept_; }
    const std::optional<std::string>& error() const { return error_; }
    // Pieces put back (moved or copied into place); identical pieces dropped do not count.
    std::size_t placed() const { return placed_; }

private:
    // A piece on another volume than its place: copied under a partial name, checked,
    // written to disk and only then renamed into place. False when something took the
    // place meanwhile (the copy goes again).
    platform::Result<bool> copy_into_place(const fs::path& from, const fs::path& to) {
        const auto st = platform::entry_info(from);
        if (!st) return platform::Failure{system_text(errno)};
        const fs::path partial = platform::partial_path(to);
        record_.note_partial(partial);
        platform::Tally copied;
        if (st->is_link()) {
            std::error_code ec;
            const fs::path target = fs::read_symlink(from, ec);
            if (ec) return platform::Failure{ec.message()};
            if (auto err = platform::make_link(target, partial)) return platform::Failure{system_text(*err)};
        } else if (st->is_dir()) {
            if (auto err = platform::make_dir(partial)) return platform::Failure{"mkdir failed: " + system_text(*err)};
            // As the vault holds it: a link there is put back as the link it is.
            if (auto folder = platform::copy_folder_as_is(from, partial, &copied, fence_); !folder.ok()) {
                discard(partial);
                return platform::Failure{folder.error()};
            }
        } else {
            bool created = false;
            platform::EntryInfo read;
            // Opened through the folder that holds it, as it was looked at: never through a
            // link put there since.
            const int folder = platform::open_dir_keeping_atime(from.parent_path());
            if (folder < 0) return platform::Failure{system_text(errno)};
            const std::string name = from.filename().string();
            const auto e = platform::copy_listed_file(folder, name.c_str(), *st, false, partial,
                                                      platform::Existing::Refuse, &created, &read);
            platform::close_fd(folder);
            if (e) {
                if (created) discard(partial);
                if (*e == platform::kChangedWhileCopied)
                    return platform::Failure{"copy failed: " + platform::changed_while_copied_text(from)};
                return platform::Failure{system_text(*e)};
            }
            copied = {read.size, 1};
        }
        // Every byte and file the copy read must have arrived.
        if (!st->is_link() && !(copied == platform::tree_tally(partial))) {
            discard(partial);
            return platform::Failure{"the copy does not hold what the vault entry holds"};
        }
        if (auto e = platform::flush_tree(partial)) {
            discard(partial);
            return platform::Failure{system_text(*e)};
        }
        step("copied back");
        if (auto e = platform::rename_no_replace(partial, to)) {
            discard(partial);
            if (*e == EEXIST) return false;
            return platform::Failure{system_text(*e)};
        }
        step("placed");
        return true;
    }

    std::vector<fs::path> fence_;
    StoreFence store_fence_;
    Unfinished& record_;
    std::size_t placed_ = 0;
    std::vector<fs::path> kept_;
    std::optional<std::string> error_;
};

std::string listed(const std::vector<fs::path>& kept) {
    std::string list;
    for (std::size_t i = 0; i < kept.size() && i < kShownKept; ++i)
        list += (i ? ", " : "") + platform::path_text(kept[i]);
    if (kept.size() > kShownKept) list += " and " + std::to_string(kept.size() - kShownKept) + " more";
    return list;
}

std::string kept_text(const std::string& original, const std::vector<fs::path>& kept) {
    return "Restored " + original + " only in part: something else already exists at " + listed(kept) +
           "; the vault keeps those";
}

std::string nothing_back_text(const std::string& original, const std::vector<fs::path>& kept) {
    return "Nothing of " + original + " was restored: something else already exists at " + listed(kept) +
           "; the vault keeps those";
}

// The vault holds nothing of the item any more and its record went: an earlier command
// had already put it back, had never moved it, or had removed it.
// `original` is the row's text of the path; whether the item stands is asked of its bytes.
std::string nothing_held_text(const std::string& original) {
    if (platform::entry_exists(platform::name_bytes(original)))
        return "Nothing to restore: " + original + " is already in its place; the vault holds nothing of it, and " +
               "its vault record was removed";
    return "Nothing to restore: the vault holds nothing of " + original + " any more; its vault record was removed";
}

}  // namespace

platform::Result<void> restore_from_vault(std::int64_t id) {
    auto session = Session::open();
    if (!session.ok()) return platform::Failure{session.error()};
    auto& db = session.value().db();
    // The row is claimed before anything is looked at: a second command acting on the same
    // entry (another running copy of the application) finds no such item.
    auto claimed = claim(db, id);
    if (!claimed.ok()) return platform::Failure{"Vault item not found: " + claimed.error()};
    if (!claimed.value()) {
        // Its row went as the session opened: an earlier command on it was interrupted.
        for (const auto& d : session.value().dropped()) {
            if (d.id == id) return platform::Failure{nothing_held_text(d.original_path)};
        }
        return platform::Failure{std::string("Vault item not found: ") + kNoRows};
    }
    step("claimed");
    auto give_back = [&](std::string text) {
        release(db, id);
        return platform::Failure{std::move(text)};
    };
    std::string original_text, vault_path;
    {
        auto prepared = RowQuery::prepare(db, kClaimedRowSql);
        if (!prepared.ok()) return give_back("Vault item not found: " + prepared.error());
        auto& q = prepared.value();
        if (auto bound = q.bind(1, -id); !bound.ok()) return give_back("Vault item not found: " + bound.error());
        if (!q.step()) return give_back(std::string("Vault item not found: ") + q.error().value_or(kNoRows));
        auto o = q.text(0), v = q.text(1);
        if (!o || !v) return give_back(std::string("Vault item not found: ") + kBadRow);
        original_text = *o;
        vault_path = *v;
    }
    // The row keeps the original path's reversible text: the item goes back to its bytes.
    const std::string original = platform::name_bytes(original_text);
    const auto entry = vault_child(vault_path);
    if (!entry || !platform::entry_exists(*entry)) {
        // The item stands in its place and the vault holds nothing of it: a restore that put
        // it back could not remove the record.
        if (entry && platform::entry_exists(original) && drop_claimed(db, id).ok())
            return platform::Failure{nothing_held_text(original_text)};
        return give_back("Vault file no longer exists");
    }
    // Like a move, a restore never writes into the vault's folders, whatever a folder above
    // the original path leads to now.
    if (touches_store_as_entry(move_form(original).acted))
        return give_back("Cannot restore to " + original_text + ": that place is inside the Veltrane data folder");
    const std::string occupied = "Cannot restore: something already exists at " + original_text;
    const bool standing = platform::entry_exists(original);
    if (const auto own = platform::entry_info(*entry); standing && own && own->is_dir() && holds_no_file(*entry))
        return give_back(occupied);

    // Missing parent folders are made only for a restore that goes ahead, and go again
    // when it brings nothing back.
    std::vector<fs::path> made;
    if (!standing) {
        const std::string parent = split_last(original).parent;
        if (!parent.empty()) {
            if (auto err = platform::make_folders(parent, made)) {
                platform::unmake_folders(made);
                return give_back("Failed to create parent dir: " + system_text(*err));
            }
        }
    }
    // A kill from here on leaves what the record names for the next command: a partial
    // copy beside a place, an entry whose every piece is back.
    Unfinished record(platform::Json{{"restore", id}, {"entry", vault_path}, {"original", original_text}}, true);
    Merge merge({vault_dir(), veltrane_dir()}, record);
    merge.place(*entry, original);

    if (platform::entry_exists(*entry)) {
        // What is left stays listed under the row, which says what it holds now.
        platform::unmake_folders(made);
        resize_claimed(db, id, measure(*entry));
        if (merge.error()) return give_back("Failed to restore: " + *merge.error());
        const auto& kept = merge.kept();
        if (kept.empty()) return give_back("Failed to restore: " + system_text(ENOTEMPTY));
        if (kept.size() == 1 && kept[0] == fs::path(original)) return give_back(occupied);
        if (merge.placed() == 0) return give_back(nothing_back_text(original_text, kept));
        return give_back(kept_text(original_text, kept));
    }
    if (auto dropped = drop_claimed(db, id); !dropped.ok())
        return give_back("Failed to remove vault record: " + dropped.error());
    return {};
}

namespace {

// Every piece the entry still holds is a folder that stands at its place: the restore had
// put everything back.
bool all_back(const fs::path& entry, const fs::path& original) {
    platform::Walker walker(entry, std::numeric_limits<std::size_t>::max());
    while (auto item = walker.next()) {
        if (item->error || !item->entry->is_dir() || item->entry->followed_link) return false;
        const fs::path rel = item->entry->path.lexically_relative(entry);
        const auto there = platform::entry_info(rel == "." ? original : original / rel);
        if (!there || !there->is_dir()) return false;
    }
    return true;
}

}  // namespace

void settle_restore(const platform::Json& record) {
    const auto entry = vault_child(record.value("entry", std::string()));
    const fs::path original = platform::name_bytes(record.value("original", std::string()));
    if (!entry || original.empty() || !platform::entry_exists(*entry)) return;
    if (all_back(*entry, original)) (void)remove_entry(*entry);
}

}  // namespace vault
