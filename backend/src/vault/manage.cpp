#include "vault/manage.h"

#include <cerrno>

#include <system_error>
#include <vector>

#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/tree_copy.h"
#include "vault/folder_tools.h"
#include "vault/path_parts.h"

namespace vault {

using platform::copy_file;
using platform::entry_exists;
using platform::Existing;
using platform::flush_tree;
using platform::system_text;

namespace fs = std::filesystem;

namespace {

constexpr const char* kListSql =
    "SELECT id, original_path, vault_path, name, size_bytes, moved_at, expires_at, category\n"
    "             FROM vault_items ORDER BY moved_at DESC";
// The id comes along so that each row goes only together with its entry.
constexpr const char* kExpiredSql = "SELECT id, vault_path FROM vault_items WHERE expires_at < ?1";
constexpr const char* kAllSql = "SELECT id, vault_path, size_bytes FROM vault_items";
constexpr const char* kRestoreSql = "SELECT original_path, vault_path FROM vault_items WHERE id = ?1";
constexpr const char* kDeleteLookupSql = "SELECT vault_path, size_bytes FROM vault_items WHERE id = ?1";
constexpr const char* kDeleteOneSql = "DELETE FROM vault_items WHERE id = ?1";

constexpr const char* kNoRows = "Query returned no rows";
constexpr const char* kBadRow = "Invalid column type in the stored row";

// Where a row's entry is: a direct child of the vault folder (its parent resolved), or
// absent when the row names any other path, which no vault command may touch.
std::optional<fs::path> vault_child(const std::string& vault_path) {
    const fs::path p(vault_path);
    const fs::path name = p.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::error_code ec;
    const fs::path parent = fs::canonical(p.parent_path(), ec);
    if (ec) return std::nullopt;
    const fs::path dir = fs::canonical(vault_dir(), ec);
    if (ec || parent != dir) return std::nullopt;
    return parent / name;
}

// Removes an entry; an entry that is already gone is no error. A link in the vault is
// removed itself, also when what it pointed to has gone.
platform::Result<void> remove_entry(const fs::path& entry) {
    if (!entry_exists(entry)) return {};
    std::error_code ec;
    fs::remove_all(entry, ec);
    if (ec) return platform::Failure{ec.message()};
    return {};
}

std::uint64_t measure(const fs::path& vault_path) {
    const auto st = platform::target_info(vault_path);
    if (!st) return 0;
    if (st->is_dir()) return dir_size_simple(vault_path);
    return st->size;
}

platform::Result<void> delete_row(platform::sql::Database& db, std::int64_t id) {
    auto prepared = db.prepare(kDeleteOneSql);
    if (auto* e = std::get_if<platform::sql::Error>(&prepared)) return platform::Failure{e->message};
    auto& st = std::get<platform::sql::Statement>(prepared);
    st.bind(1, id);
    if (auto e = st.run()) return platform::Failure{e->message};
    return {};
}

// Copies an entry back to its original path, never replacing anything there, checks that
// every byte and file arrived and writes the copy to disk; what a failed copy wrote goes.
platform::Result<void> copy_back(const fs::path& entry, const std::string& original, const std::string& occupied) {
    const auto st = platform::entry_info(entry);
    if (!st) return platform::Failure{"Failed to restore: " + system_text(errno)};
    auto undo = [&] {
        std::error_code ec;
        fs::remove_all(original, ec);
    };
    // What the copy read, for the check that all of it arrived.
    platform::Tally copied;
    if (st->is_link()) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(entry, ec);
        if (ec) return platform::Failure{"Failed to restore: " + ec.message()};
        if (auto err = platform::make_link(target, original)) {
            if (*err == EEXIST) return platform::Failure{occupied};
            return platform::Failure{"Failed to restore: " + system_text(*err)};
        }
    } else if (st->is_dir()) {
        if (auto err = platform::make_dir(original)) {
            if (*err == EEXIST) return platform::Failure{occupied};
            return platform::Failure{"Failed to restore: " + system_text(*err)};
        }
        if (auto folder = platform::copy_folder(entry, original, &copied); !folder.ok()) {
            undo();
            return platform::Failure{"Failed to restore: " + folder.error()};
        }
    } else {
        bool created = false;
        platform::EntryInfo read;
        if (auto e = copy_file(entry, original, Existing::Refuse, &created, &read)) {
            if (created) undo();
            if (*e == EEXIST && !created) return platform::Failure{occupied};
            return platform::Failure{"Failed to restore: " + system_text(*e)};
        }
        copied = {read.size, 1};
    }
    if (!st->is_link() && !(copied == platform::tree_tally(original))) {
        undo();
        return platform::Failure{"Failed to restore: the copy does not hold what the vault entry holds"};
    }
    if (auto e = flush_tree(original)) {
        undo();
        return platform::Failure{"Failed to restore: " + system_text(*e)};
    }
    return {};
}

struct Row {
    std::int64_t id;
    std::string vault_path;
    std::uint64_t size;
};

}  // namespace

platform::Result<std::vector<VaultItem>> list_vault() {
    std::vector<VaultItem> items;
    if (db_missing()) return items;
    auto opened = open_db();
    if (!opened.ok()) return platform::Failure{opened.error()};
    auto& db = opened.value();
    auto prepared = RowQuery::prepare(db, kListSql);
    if (!prepared.ok()) return platform::Failure{"Failed to prepare query: " + prepared.error()};
    auto& q = prepared.value();
    while (q.step()) {
        auto id = q.integer(0);
        auto original = q.text(1), vault_path = q.text(2), name = q.text(3);
        auto size = q.count(4);
        auto moved = q.text(5), expires = q.text(6), category = q.text(7);
        if (!id || !original || !vault_path || !name || !size || !moved || !expires || !category) continue;
        items.push_back({*id, *original, *vault_path, *name, *size, *moved, *expires, *category});
    }
    return items;
}

platform::Result<void> restore_from_vault(std::int64_t id) {
    auto opened = open_db();
    if (!opened.ok()) return platform::Failure{opened.error()};
    auto& db = opened.value();
    std::string original, vault_path;
    {
        auto prepared = RowQuery::prepare(db, kRestoreSql);
        if (!prepared.ok()) return platform::Failure{"Vault item not found: " + prepared.error()};
        auto& q = prepared.value();
        if (auto bound = q.bind(1, id); !bound.ok()) return platform::Failure{"Vault item not found: " + bound.error()};
        if (!q.step()) return platform::Failure{std::string("Vault item not found: ") + q.error().value_or(kNoRows)};
        auto o = q.text(0), v = q.text(1);
        if (!o || !v) return platform::Failure{std::string("Vault item not found: ") + kBadRow};
        original = *o;
        vault_path = *v;
    }
    const auto entry = vault_child(vault_path);
    if (!entry || !entry_exists(*entry)) return platform::Failure{"Vault file no longer exists"};
    // Whatever the user has put at the original path since stays untouched.
    const std::string occupied = "Cannot restore: something already exists at " + original;
    if (entry_exists(original)) return platform::Failure{occupied};

    // Sure to go ahead: only now are missing parent folders made, and they go again when
    // the restore fails after all.
    std::vector<fs::path> made;
    const std::string parent = split_last(original).parent;
    if (!parent.empty()) {
        if (auto err = platform::make_folders(parent, made)) {
            platform::unmake_folders(made);
            return platform::Failure{"Failed to create parent dir: " + system_text(*err)};
        }
    }
    auto err = platform::rename_no_replace(*entry, original);
    if (err && *err == EXDEV) {
        // Another volume: a checked copy that is on disk before the entry goes.
        if (auto back = copy_back(*entry, original, occupied); !back.ok()) {
            platform::unmake_folders(made);
            return back;
        }
        if (auto removed = remove_entry(*entry); !removed.ok())
            return platform::Failure{"Failed to restore: the item is back at " + original +
                                     " but its vault copy could not be removed: " + removed.error()};
        err.reset();
    }
    if (err) {
        platform::unmake_folders(made);
        if (*err == EEXIST) return platform::Failure{occupied};
        return platform::Failure{"Failed to restore: " + system_text(*err)};
    }
    if (auto deleted = delete_row(db, id); !deleted.ok())
        return platform::Failure{"Failed to remove vault record: " + deleted.error()};
    return {};
}

platform::Result<std::uint64_t> purge_expired() {
    if (db_missing()) return std::uint64_t{0};
    auto opened = open_db();
    if (!opened.ok()) return platform::Failure{opened.error()};
    auto& db = opened.value();
    const std::string now = time_text(platform::now());
    std::vector<Row> rows;
    {
        auto prepared = RowQuery::prepare(db, kExpiredSql);
        if (!prepared.ok()) return platform::Failure{"Failed to prepare: " + prepared.error()};
        auto& q = prepared.value();
        if (auto bound = q.bind(1, now); !bound.ok()) return platform::Failure{"Failed to query: " + bound.error()};
        while (q.step()) {
            auto id = q.integer(0);
            auto path = q.text(1);
            if (id && path) rows.push_back({*id, *path, 0});
        }
    }
    std::uint64_t total = 0;
    for (const auto& row : rows) {
        // A row that names anything but a vault entry goes without its path being touched.
        const auto entry = vault_child(row.vault_path);
        std::uint64_t size = entry && entry_exists(*entry) ? measure(*entry) : 0;
        // An entry that could not be removed keeps its row, so it stays in reach.
        if (entry && !remove_entry(*entry).ok()) continue;
        if (auto deleted = delete_row(db, row.id); !deleted.ok())
            return platform::Failure{"Failed to delete expired: " + deleted.error()};
        total += size;
    }
    return total;
}

platform::Result<std::uint64_t> purge_all() {
    if (db_missing()) return std::uint64_t{0};
    auto opened = open_db();
    if (!opened.ok()) return platform::Failure{opened.error()};
    auto& db = opened.value();
    std::vector<Row> rows;
    {
        auto prepared = RowQuery::prepare(db, kAllSql);
        if (!prepared.ok()) return platform::Failure{"Failed to prepare: " + prepared.error()};
        auto& q = prepared.value();
        while (q.step()) {
            auto id = q.integer(0);
            auto path = q.text(1);
            auto size = q.count(2);
            if (id && path && size) rows.push_back({*id, *path, *size});
        }
    }
    std::uint64_t total = 0;
    for (const auto& row : rows) {
        const auto entry = vault_child(row.vault_path);
        if (entry && !remove_entry(*entry).ok()) continue;
        if (auto deleted = delete_row(db, row.id); !deleted.ok())
            return platform::Failure{"Failed to clear vault: " + deleted.error()};
        if (entry) total += row.size;
    }
    return total;
}

platform::Result<std::uint64_t> delete_permanently(std::int64_t id) {
    auto opened = open_db();
    if (!opened.ok()) return platform::Failure{opened.error()};
    auto& db = opened.value();
    std::string vault_path;
    std::uint64_t size = 0;
    {
        auto prepared = RowQuery::prepare(db, kDeleteLookupSql);
        if (!prepared.ok()) return platform::Failure{"Vault item not found: " + prepared.error()};
        auto& q = prepared.value();
        if (auto bound = q.bind(1, id); !bound.ok()) return platform::Failure{"Vault item not found: " + bound.error()};
        if (!q.step()) return platform::Failure{std::string("Vault item not found: ") + q.error().value_or(kNoRows)};
        auto v = q.text(0);
        auto s = q.count(1);
        if (!v || !s) return platform::Failure{std::string("Vault item not found: ") + kBadRow};
        vault_path = *v;
        size = *s;
    }
    const auto entry = vault_child(vault_path);
    if (entry) {
        if (auto removed = remove_entry(*entry); !removed.ok())
            return platform::Failure{"Failed to delete: " + removed.error()};
    }
    if (auto deleted = delete_row(db, id); !deleted.ok())
        return platform::Failure{"Failed to remove record: " + deleted.error()};
    // A row that named no vault entry freed nothing.
    return entry ? size : std::uint64_t{0};
}

}  // namespace vault
