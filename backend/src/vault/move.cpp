#include "vault/move.h"

#include <cerrno>
#include <climits>
#include <limits>
#include <system_error>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/tree_copy.h"
#include "platform/walker.h"
#include "vault/claims.h"
#include "vault/entries.h"
#include "vault/folder_tools.h"
#include "vault/path_parts.h"
#include "vault/refused_paths.h"
#include "vault/source_removal.h"
#include "vault/steps.h"
#include "vault/unfinished.h"

namespace vault {

using platform::copy_file;
using platform::entry_exists;
using platform::Existing;
using platform::flush_tree;
using platform::system_text;

namespace fs = std::filesystem;

namespace {

constexpr const char* kInsertSql =
    "INSERT INTO vault_items (original_path, vault_path, name, size_bytes, moved_at, expires_at, category)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kTakenSql = "SELECT 1 FROM vault_items WHERE vault_path = ?1";
constexpr int kMaxSuffix = 100000;
constexpr std::size_t kShownStayed = 5;

std::string insert_error(const std::string& message) { return "Failed to insert vault record: " + message; }

// What a failed copy left in the vault goes again.
void discard(const fs::path& entry) { (void)platform::remove_tree(entry); }

std::string protected_text(const std::string& path) {
    return "Cannot move " + path + " to the vault: it is a protected folder";
}

std::string listed(const std::vector<std::string>& stayed) {
    std::string list;
    for (std::size_t i = 0; i < stayed.size() && i < kShownStayed; ++i) list += (i ? ", " : "") + stayed[i];
    if (stayed.size() > kShownStayed) list += " and " + std::to_string(stayed.size() - kShownStayed) + " more";
    return list;
}

std::string partial_text(const std::string& path, const std::vector<std::string>& stayed) {
    return "Moved " + path +
           " to the vault only in part: what changed during the move stayed in place: " + listed(stayed);
}

std::string changed_text(const std::string& path) {
    return "Failed to copy to vault: " + path + " changed while it was copied; it stays in place";
}

// The row of one move: written, and claimed, before the item moves, so that whatever the
// vault folder holds always has a row, while no other running command acts on the entry
// before the move is done; dropped again when the item cannot move. The claim is given
// back when the move ends (or, for a move that is killed, by the next command).
class Row {
public:
    Row(platform::sql::Database& db, VaultItem& item) : db_(db), item_(item) {}
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;
    ~Row() {
        if (claimed_) release(db_, item_.id);
    }

    platform::Result<void> write(platform::sql::Statement& insert, const fs::path& entry) {
        item_.vault_path = platform::path_text(entry);
        if (auto e = db_.exec("BEGIN IMMEDIATE")) return platform::Failure{insert_error(e->message)};
        auto fail = [&](const std::string& message) {
            (void)db_.exec("ROLLBACK");
            return platform::Failure{insert_error(message)};
        };
        insert.reset();
        insert.bind(1, item_.original_path)
            .bind(2, item_.vault_path)
            .bind(3, item_.name)
            .bind(4, static_cast<std::int64_t>(item_.size_bytes))
            .bind(5, item_.moved_at)
            .bind(6, item_.expires_at)
            .bind(7, item_.category);
        if (auto e = insert.run()) return fail(e->message);
        item_.id = db_.last_insert_rowid();
        auto claimed = claim(db_, item_.id);
        if (!claimed.ok()) return fail(claimed.error());
        if (!claimed.value()) return fail("the new row could not be claimed");
        if (auto e = db_.exec("COMMIT")) return fail(e->message);
        claimed_ = true;
        step("row written");
        return {};
    }
    // A row that cannot be dropped names an entry that is missing or partial: the list
    // shows it and delete or purge removes it.
    void drop() {
        if (claimed_ && drop_claimed(db_, item_.id).ok()) claimed_ = false;
    }
    // Takes back a move across volumes that cannot complete: its copy, then its row.
    platform::Failure undo(const fs::path& entry, std::string text) {
        discard(entry);
        drop();
        return platform::Failure{std::move(text)};
    }
    void resize(std::uint64_t size) {
        resize_claimed(db_, item_.id, size);
        item_.size_bytes = size;
    }

private:
    platform::sql::Database& db_;
    VaultItem& item_;
    bool claimed_ = false;
};

enum class Outcome { Done, NameTaken };
using Moved = platform::Result<Outcome>;

// A copy from another volume is made under a partial name beside its entry and takes the
// entry's name only once it is whole and on disk, just before the source is removed: a move
// interrupted before that leaves only the partial copy, which the next vault command removes
// together with the row (see claims.h), while the source is untouched.
std::optional<int> place_copy(const fs::path& partial, const fs::path& entry) {
    if (auto err = platform::rename_no_replace(partial, entry)) return err;
    return platform::flush_folder(entry.parent_path());
}

// A single file from another volume: copied, written to disk, and removed only when it is
// still the file that was copied; otherwise the move is undone.
Moved move_file_across(const fs::path& source, const fs::path& entry, Row& row, const std::string& path) {
    const auto before = platform::entry_info(source);
    if (!before) {
        row.drop();
        return platform::Failure{"Failed to copy to vault: " + system_text(errno)};
    }
    const fs::path partial = platform::partial_path(entry);
    discard(partial);  // what an interrupted move left
    bool created = false;
    platform::EntryInfo read;
    const platform::FileTime started = platform::wall_clock();
    if (auto err = copy_file(source, partial, Existing::Refuse, &created, &read)) {
        if (created) discard(partial);
        row.drop();
        if (*err == platform::kChangedWhileCopied) return platform::Failure{changed_text(path)};
        return platform::Failure{"Failed to copy to vault: " + system_text(*err)};
    }
    step("copied");
    if (auto err = flush_tree(partial)) return row.undo(partial, "Failed to copy to vault: " + system_text(*err));
    step("flushed");
    const bool same_file = before->is_link() || read.same_file(*before);
    const auto now = platform::entry_info(source);
    if (!now || !platform::same_state(*now, *before) || !same_file) return row.undo(partial, changed_text(path));
    // Times that cannot tell two saves apart prove nothing: only the content does.
    if (!before->is_link() && !platform::times_prove_unchanged(*now, started) &&
        !platform::same_content(source, partial))
        return row.undo(partial, changed_text(path));
    if (auto err = place_copy(partial, entry)) {
        if (*err == EEXIST) {
            discard(partial);
            row.drop();
            return Outcome::NameTaken;
        }
        return row.undo(platform::entry_exists(partial) ? partial : entry,
                        "Failed to copy to vault: " + system_text(*err));
    }
    // A source that cannot be removed keeps the item: the copy and its row go again, so
    // that the vault never holds a second copy of what stayed.
    if (auto err = platform::remove_file(source))
        return row.undo(entry, "Failed to remove original file: " + system_text(*err));
    step("source entry removed");
    return Outcome::Done;
}

// The copy's paths as they are once the partial copy has its entry's name.
void renamed_copies(std::vector<CopiedEntry>& log, const fs::path& partial, const fs::path& entry) {
    for (auto& e : log) {
        const fs::path rel = e.copy.lexically_relative(partial);
        e.copy = rel == "." ? entry : entry / rel;
    }
}

// A folder from another volume: copied, written to disk, then removed entry by entry where
// nothing changed; the row ends up describing what the vault holds.
Moved move_folder_across(const fs::path& source, const fs::path& entry, Row& row, VaultItem& item,
                         const std::string& path) {
    const fs::path partial = platform::partial_path(entry);
    discard(partial);  // what an interrupted move left
    if (auto err = platform::make_dir(partial)) {
        row.drop();
        return platform::Failure{"mkdir failed: " + system_text(*err)};
    }
    std::vector<CopiedEntry> log;
    const platform::FileTime started = platform::wall_clock();
    // A link inside the source that leads into the vault would copy the vault, and the
    // entry being written, into itself.
    if (auto copied = platform::copy_folder_logged(source, partial, log, {vault_dir(), veltrane_dir()}); !copied.ok())
        return row.undo(partial, copied.error());
    step("copied");
    if (auto err = flush_tree(partial)) return row.undo(partial, "copy failed: " + system_text(*err));
    step("flushed");
    if (auto err = place_copy(partial, entry)) {
        if (*err == EEXIST) {
            discard(partial);
            row.drop();
            return Outcome::NameTaken;
        }
        return row.undo(platform::entry_exists(partial) ? partial : entry, "copy failed: " + system_text(*err));
    }
    renamed_copies(log, partial, entry);
    // A kill while the source is removed leaves two halves: the record lets the next command
    // finish the removal.
    Unfinished record(platform::Json{{"move", item.id},
                                     {"source", platform::path_text(source)},
                                     {"entry", platform::path_text(entry)},
                                     {"started", {started.seconds, started.nanoseconds}}});
    SourceRemoval removal = remove_copied_source(log, [] { step("source entry removed"); });
    // The copy now holds only what left the source; when nothing did, it is gone with its
    // row.
    if (!platform::entry_exists(entry)) {
        row.drop();
        if (removal.error) return platform::Failure{"Failed to remove original dir: " + *removal.error};
        return platform::Failure{changed_text(path)};
    }
    if (const std::uint64_t held = dir_size_simple(entry); held != item.size_bytes) row.resize(held);
    if (removal.error)
        return platform::Failure{"Failed to remove original dir: " + *removal.error + "; only part of " + path +
                                 " moved to the vault, the rest stayed in place: " + listed(removal.stayed)};
    if (!removal.stayed.empty()) return platform::Failure{partial_text(path, removal.stayed)};
    return Outcome::Done;
}

}  // namespace

void set_move_step_hook(std::function<void(const char* step)> hook) { set_step_hook(std::move(hook)); }

std::string entry_name(const std::string& stamp, const std::string& name, int n) {
    std::string prefix = (n == 1 ? stamp : stamp + "-" + std::to_string(n)) + "_";
    std::size_t room = NAME_MAX > prefix.size() ? NAME_MAX - prefix.size() : 0;
    if (name.size() <= room) return prefix + name;
    // Cut before a continuation byte never splits a character. A character has at most
    // three of them; a name that is not UTF-8 may hold longer runs, and is cut inside those.
    std::size_t cut = room;
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80; ++back) --cut;
    return prefix + name.substr(0, cut);
}

platform::Result<VaultItem> move_to_vault(const std::string& path, std::uint32_t retention_days,
                                          const std::string& category) {
    // One form of the path is checked, measured, moved and recorded.
    const MoveForm form = move_form(path);
    const fs::path& source = form.acted;
    // Texts and the row name the item as a reply does: as the bytes' reversible text.
    const std::string shown = platform::name_text(path);
    const auto st = path.empty() ? std::nullopt : platform::target_info(source);
    if (!st) return platform::Failure{"Source path does not exist: " + shown};
    // Checked before anything is measured or created: such a move would take the vault
    // itself, a whole folder of the scan where the user picked one item, or what the
    // advisor calls Protected (system folders, SSH and GPG keys).
    std::optional<std::uint64_t> walked;
    if (is_refused_path(source) || advisor_protected(path, source) || reaches_protected_place(source, &walked))
        return platform::Failure{protected_text(shown)};

    // The entry in the vault keeps the item's own name, its bytes.
    const std::string name = last_component(source.string());
    const bool is_dir = st->is_dir();
    const std::uint64_t size = !is_dir ? st->size : walked ? *walked : dir_size_simple(source);

    const platform::TimePoint moved = platform::now();
    VaultItem item;
    item.original_path = platform::name_text(form.stored);
    item.name = platform::name_text(name);
    item.size_bytes = size;
    item.moved_at = time_text(moved);
    item.expires_at = expiry_text(moved, retention_days);
    item.category = category;
    const std::string stamp = platform::compact_stamp(moved);

    // Checked before anything is made there: another user's folder under /tmp gets nothing.
    if (auto refused = platform::check_store_folder(platform::store_folder()); !refused.ok())
        return platform::Failure{"Failed to open DB: " + refused.error()};
    const fs::path dir = vault_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return platform::Failure{"Failed to create vault subdir: " + ec.message()};

    auto session = Session::open();
    if (!session.ok()) return platform::Failure{session.error()};
    auto& db = session.value().db();
    auto insert_prepared = db.prepare(kInsertSql);
    if (auto* e = std::get_if<platform::sql::Error>(&insert_prepared))
        return platform::Failure{insert_error(e->message)};
    auto& insert = std::get<platform::sql::Statement>(insert_prepared);
    Row row(db, item);

    for (int n = 1; n <= kMaxSuffix; ++n) {
        const fs::path entry = dir / entry_name(stamp, name, n);
        if (entry_exists(entry)) continue;
        auto taken_prepared = RowQuery::prepare(db, kTakenSql);
        if (!taken_prepared.ok()) return platform::Failure{insert_error(taken_prepared.error())};
        auto& taken = taken_prepared.value();
        if (auto bound = taken.bind(1, platform::path_text(entry)); !bound.ok())
            return platform::Failure{insert_error(bound.error())};
        const bool has_row = taken.step();
        if (taken.error()) return platform::Failure{insert_error(*taken.error())};
        if (has_row) continue;

        // The row comes first: an interruption at any later point leaves an entry that the
        // list shows (possibly missing or partial), never one that no command reaches.
        if (auto written = row.write(insert, entry); !written.ok()) return platform::Failure{written.error()};
        auto renamed = platform::rename_no_replace(source, entry);
        if (!renamed) {
            step("moved");
            return item;
        }
        if (*renamed != EXDEV) {
            row.drop();
            if (*renamed == EEXIST) continue;  // the name was taken meanwhile
            return platform::Failure{"Failed to move to vault: " + system_text(*renamed)};
        }

        // Another volume: copy, write the copy to disk, and only then remove the source.
        Moved result = Outcome::Done;
        if (platform::is_dir_following(source)) {
            if (touches_store(source)) {
                row.drop();
                return platform::Failure{protected_text(shown)};
            }
            result = move_folder_across(source, entry, row, item, shown);
        } else {
            result = move_file_across(source, entry, row, shown);
        }
        if (!result.ok()) return platform::Failure{result.error()};
        if (result.value() == Outcome::NameTaken) continue;
        return item;
    }
    return platform::Failure{insert_error("no free entry name")};
}

void settle_move(platform::sql::Database& db, const platform::Json& record) {
    if (!record["move"].is_number_integer()) return;
    const std::int64_t id = record["move"].get<std::int64_t>();
    const fs::path source = platform::path_from_text(record.value("source", std::string()));
    const auto entry = vault_child(record.value("entry", std::string()));
    const auto started_at = record.value("started", platform::Json::array());
    if (!entry || source.empty() || !started_at.is_array() || started_at.size() != 2) return;
    const platform::FileTime started{started_at[0].get<std::int64_t>(), started_at[1].get<std::uint32_t>()};
    // What the source still holds of the copy, parents before their contents, as the copy
    // listed it. A source reached through a link is never walked.
    std::vector<CopiedEntry> log;
    platform::Walker walker(*entry, std::numeric_limits<std::size_t>::max());
    while (auto item = walker.next()) {
        if (!item->entry) continue;
        const auto& e = *item->entry;
        const fs::path rel = e.path.lexically_relative(*entry);
        const fs::path at = rel == "." ? source : source / rel;
        const auto own = platform::entry_info(at);
        const bool folder = own && own->is_dir() && e.is_dir();
        if (e.is_dir() && !folder) walker.skip_current_dir();
        if (!own) continue;  // it left the source before the kill
        CopiedEntry copied{own->is_link() ? CopiedEntry::Kind::Link
                           : folder       ? CopiedEntry::Kind::Folder
                                          : CopiedEntry::Kind::File,
                           at, e.path, *own, started};
        // A link is what it was only when its times prove it.
        if (copied.kind == CopiedEntry::Kind::Link && !platform::times_prove_unchanged(*own, started))
            copied.before.inode = 0;
        log.push_back(std::move(copied));
    }
    SourceRemoval removal = remove_copied_source(log, nullptr);
    if (!platform::entry_exists(*entry)) return;  // nothing left the source: the row goes
    resize_claimed(db, id, dir_size_simple(*entry));
    if (!removal.stayed.empty()) keep_move_note(id, platform::path_text(source), removal.stayed);
}

}  // namespace vault
