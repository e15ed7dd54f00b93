#include "vault/manage.h"

#include <set>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/tree_copy.h"
#include "vault/claims.h"
#include "vault/entries.h"
#include "vault/steps.h"

namespace vault {

namespace fs = std::filesystem;

namespace {

constexpr const char* kListSql =
    "SELECT id, original_path, vault_path, name, size_bytes, moved_at, expires_at, category\n"
    "             FROM vault_items ORDER BY moved_at DESC";
// The id comes along so that each row goes only together with its entry.
constexpr const char* kExpiredSql = "SELECT id, vault_path FROM vault_items WHERE expires_at < ?1";
constexpr const char* kAllSql = "SELECT id, vault_path, size_bytes FROM vault_items";
constexpr const char* kDeleteLookupSql = "SELECT vault_path, size_bytes FROM vault_items WHERE id = ?1";

constexpr const char* kAllPathsSql = "SELECT vault_path FROM vault_items";
constexpr const char* kNoRows = "Query returned no rows";
constexpr const char* kBadRow = "Invalid column type in the stored row";

struct Row {
    std::int64_t id;
    std::string vault_path;
    std::uint64_t size;
};

// Removes the entries of `rows`, each only under a claim of its row, and then the row; an
// entry that cannot be removed keeps its row, so it stays in reach. A row that another
// command holds is left to it. The bytes counted by `size_of`, or the text of a row that
// could not be deleted.
template <class SizeOf>
platform::Result<std::uint64_t> remove_claimed(platform::sql::Database& db, const std::vector<Row>& rows,
                                               SizeOf size_of, const std::string& delete_failed) {
    std::uint64_t total = 0;
    for (const auto& row : rows) {
        auto claimed = claim(db, row.id);
        if (!claimed.ok()) return platform::Failure{delete_failed + claimed.error()};
        if (!claimed.value()) continue;
        step("claimed");
        // A row that names anything but a vault entry goes without its path being touched.
        const auto entry = vault_child(row.vault_path);
        const std::uint64_t size = size_of(row, entry);
        if (entry && !remove_entry(*entry).ok()) {
            release(db, row.id);
            continue;
        }
        step("entry removed");
        if (auto dropped = drop_claimed(db, row.id); !dropped.ok()) {
            release(db, row.id);
            return platform::Failure{delete_failed + dropped.error()};
        }
        total += size;
    }
    return total;
}

// Entries in the vault folder that no row names are out of every command's reach: a vault
// that holds such entries is reported, never shown as empty or as all there is (a database
// that was emptied or replaced). The text, or nothing when every entry has its row.
std::optional<std::string> rowless_entries(platform::sql::Database& db) {
    const fs::path dir = vault_dir();
    std::vector<std::string> names;
    if (platform::list_names(dir, names)) return std::nullopt;  // no vault folder: nothing kept
    std::set<std::string> named;
    auto prepared = RowQuery::prepare(db, kAllPathsSql);
    if (!prepared.ok()) return prepared.error();
    auto& q = prepared.value();
    while (q.step()) {
        // A row whose path cannot be read as text names no entry that can be told.
        if (auto path = q.text(0)) {
            if (auto entry = vault_child(*path)) named.insert(entry->filename().string());
        }
    }
    if (q.error()) return *q.error();
    std::size_t rowless = 0;
    for (const auto& name : names) {
        // A copy a running move is still making.
        if (!platform::is_partial_name(name) && !named.count(name)) ++rowless;
    }
    if (rowless == 0) return std::nullopt;
    if (rowless == 1)
        return "the vault folder " + platform::path_text(dir) +
               " holds 1 entry that no vault record names; it is kept there untouched, and no vault command "
               "reaches it";
    return "the vault folder " + platform::path_text(dir) + " holds " + std::to_string(rowless) +
           " entries that no vault record names; they are kept there untouched, and no vault command reaches them";
}

}  // namespace

platform::Result<std::vector<VaultItem>> list_vault() {
    std::vector<VaultItem> items;
    if (db_missing()) return items;
    auto session = Session::open();
    if (!session.ok()) return platform::Failure{session.error()};
    auto& db = session.value().db();
    auto prepared = RowQuery::prepare(db, kListSql);
    if (!prepared.ok()) return platform::Failure{"Failed to prepare query: " + prepared.error()};
    auto& q = prepared.value();
    while (q.step()) {
        auto id = q.integer(0);
        auto original = q.text(1), vault_path = q.text(2), name = q.text(3);
        auto size = q.count(4);
        auto moved = q.text(5), expires = q.text(6), category = q.text(7);
        if (!id || !original || !vault_path || !name || !size || !moved || !expires || !category) continue;
        // A claimed row is being worked on by a running command.
        if (*id < 0) continue;
        items.push_back({*id, *original, *vault_path, *name, *size, *moved, *expires, *category});
    }
    if (q.error()) return platform::Failure{"Failed to query vault: " + *q.error()};
    if (auto rowless = rowless_entries(db)) return platform::Failure{"Failed to query vault: " + *rowless};
    return items;
}

platform::Result<std::uint64_t> purge_expired() {
    if (db_missing()) return std::uint64_t{0};
    auto session = Session::open();
    if (!session.ok()) return platform::Failure{session.error()};
    auto& db = session.value().db();
    if (auto rowless = rowless_entries(db)) return platform::Failure{"Failed to query: " + *rowless};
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
            if (id && path && *id > 0) rows.push_back({*id, *path, 0});
        }
        if (q.error()) return platform::Failure{"Failed to query: " + *q.error()};
    }
    // Measured when purged, what the entry holds now.
    auto size_of = [](const Row&, const std::optional<fs::path>& entry) -> std::uint64_t {
        return entry && platform::entry_exists(*entry) ? measure(*entry) : 0;
    };
    return remove_claimed(db, rows, size_of, "Failed to delete expired: ");
}

platform::Result<std::uint64_t> purge_all() {
    if (db_missing()) return std::uint64_t{0};
    auto session = Session::open();
    if (!session.ok()) return platform::Failure{session.error()};
    auto& db = session.value().db();
    if (auto rowless = rowless_entries(db)) return platform::Failure{"Failed to query: " + *rowless};
    std::vector<Row> rows;
    {
        auto prepared = RowQuery::prepare(db, kAllSql);
        if (!prepared.ok()) return platform::Failure{"Failed to prepare: " + prepared.error()};
        auto& q = prepared.value();
        while (q.step()) {
            auto id = q.integer(0);
            auto path = q.text(1);
            auto size = q.count(2);
            if (id && path && size && *id > 0) rows.push_back({*id, *path, *size});
        }
        if (q.error()) return platform::Failure{"Failed to query: " + *q.error()};
    }
    // The stored size; a row that named no vault entry freed nothing.
    auto size_of = [](const Row& row, const std::optional<fs::path>& entry) -> std::uint64_t {
        return entry ? row.size : 0;
    };
    return remove_claimed(db, rows, size_of, "Failed to clear vault: ");
}

platform::Result<std::uint64_t> delete_permanently(std::int64_t id) {
    auto session = Session::open();
    if (!session.ok()) return platform::Failure{session.error()};
    auto& db = session.value().db();
    auto claimed = claim(db, id);
    if (!claimed.ok()) return platform::Failure{"Vault item not found: " + claimed.error()};
    if (!claimed.value()) return platform::Failure{std::string("Vault item not found: ") + kNoRows};
    step("claimed");
    std::string vault_path;
    std::uint64_t size = 0;
    {
        auto prepared = RowQuery::prepare(db, kDeleteLookupSql);
        auto not_found = [&](const std::string& why) {
            release(db, id);
            return platform::Failure{"Vault item not found: " + why};
        };
        if (!prepared.ok()) return not_found(prepared.error());
        auto& q = prepared.value();
        if (auto bound = q.bind(1, -id); !bound.ok()) return not_found(bound.error());
        if (!q.step()) return not_found(q.error().value_or(kNoRows));
        auto v = q.text(0);
        auto s = q.count(1);
        if (!v || !s) return not_found(kBadRow);
        vault_path = *v;
        size = *s;
    }
    const auto entry = vault_child(vault_path);
    if (entry) {
        if (auto removed = remove_entry(*entry); !removed.ok()) {
            release(db, id);
            return platform::Failure{"Failed to delete: " + removed.error()};
        }
    }
    step("entry removed");
    if (auto dropped = drop_claimed(db, id); !dropped.ok()) {
        release(db, id);
        return platform::Failure{"Failed to remove record: " + dropped.error()};
    }
    // A row that named no vault entry freed nothing.
    return entry ? size : std::uint64_t{0};
}

}  // namespace vault
