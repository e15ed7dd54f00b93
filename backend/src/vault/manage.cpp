#include "vault/manage.h"

#include <unordered_set>
#include <vector>

#include "platform/clock.h"
#include "platform/json.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/tree_copy.h"
#include "vault/claims.h"
#include "vault/entries.h"
#include "vault/steps.h"
#include "vault/unfinished.h"

namespace vault {

namespace fs = std::filesystem;

namespace {

constexpr const char* kListSql =
    "SELECT id, original_path, vault_path, name, size_bytes, moved_at, expires_at, category\n"
    "             FROM vault_items ORDER BY moved_at DESC";
// The rows each purge takes: the id comes along so that each row goes only together with
// its entry. A row another command holds (claimed, negative) is left to it.
constexpr const char* kExpiredSql = "SELECT id, vault_path FROM vault_items WHERE expires_at < ?1 AND id > 0";
constexpr const char* kClaimExpiredSql = "UPDATE vault_items SET id = -id WHERE expires_at < ?1 AND id > 0";
constexpr const char* kAllSql = "SELECT id, vault_path, size_bytes FROM vault_items WHERE id > 0";
constexpr const char* kClaimAllSql = "UPDATE vault_items SET id = -id WHERE id > 0";
constexpr const char* kDeleteLookupSql = "SELECT vault_path, size_bytes FROM vault_items WHERE id = ?1";

constexpr const char* kAllPathsSql = "SELECT id, vault_path FROM vault_items";
constexpr const char* kNoRows = "Query returned no rows";
constexpr const char* kBadRow = "Invalid column type in the stored row";
constexpr std::size_t kShownFailures = 3;

struct Row {
    std::int64_t id;
    std::string vault_path;
    std::uint64_t size;
};

// Reads the rows a purge takes and claims them all in one transaction: no other command
// acts on them meanwhile, and a purge that is killed leaves its claims for the next command
// to settle (an entry that is gone loses its row, any other is listed again). The rows, or
// "Failed to prepare: {}" or "Failed to query: {}".
// `now` (when given) is ?1 of both statements.
template <class Read>
platform::Result<std::vector<Row>> claim_rows(platform::sql::Database& db, const char* select, const char* update,
                                              const std::optional<std::string>& now, Read read) {
    const std::string query_failed = "Failed to query: ";
    // Prepared first: a database that cannot be read says so here.
    auto prepared = RowQuery::prepare(db, select);
    if (!prepared.ok()) return platform::Failure{"Failed to prepare: " + prepared.error()};
    if (auto e = db.exec("BEGIN IMMEDIATE")) return platform::Failure{query_failed + e->message};
    auto fail = [&](const std::string& text) {
        (void)db.exec("ROLLBACK");
        return platform::Failure{text};
    };
    std::vector<Row> rows;
    {
        auto& q = prepared.value();
        if (now) {
            if (auto bound = q.bind(1, *now); !bound.ok()) return fail(query_failed + bound.error());
        }
        while (q.step()) {
            if (auto row = read(q)) rows.push_back(std::move(*row));
        }
        if (q.error()) return fail(query_failed + *q.error());
    }
    if (rows.empty()) {
        (void)db.exec("ROLLBACK");  // nothing to claim
        return rows;
    }
    auto claimed = db.prepare(update);
    if (auto* e = std::get_if<platform::sql::Error>(&claimed)) return fail(query_failed + e->message);
    auto& st = std::get<platform::sql::Statement>(claimed);
    if (now) st.bind(1, *now);
    if (auto e = st.run()) return fail(query_failed + e->message);
    if (auto e = db.exec("COMMIT")) return fail(query_failed + e->message);
    step("claimed");
    return rows;
}

// One entry a purge could not remove: its row is listed again, with what it holds now.
struct Kept {
    std::int64_t id;
    std::uint64_t size;
    std::string why;
};

// Removes the entries of claimed `rows`; then, in one transaction, one statement deletes the
// rows of the entries that went and the others are given back. The bytes counted by
// `size_of`; a failure names what could not be removed (the rest went all the same).
template <class SizeOf>
platform::Result<std::uint64_t> remove_claimed(platform::sql::Database& db, const std::vector<Row>& rows,
                                               SizeOf size_of, const std::string& failed) {
    if (rows.empty()) return std::uint64_t{0};
    std::uint64_t total = 0;
    platform::Json gone = platform::Json::array(), all = platform::Json::array();
    for (const auto& row : rows) all.push_back(-row.id);
    std::vector<Kept> kept;
    for (const auto& row : rows) {
        // A row that names anything but a vault entry goes without its path being touched.
        const auto entry = vault_child(row.vault_path);
        const std::uint64_t size = size_of(row, entry);
        if (entry) {
            if (auto removed = remove_entry(*entry); !removed.ok()) {
                kept.push_back({row.id, measure(*entry), removed.error()});
                continue;
            }
        }
        step("entry removed");
        gone.push_back(-row.id);
        total += size;
    }
    std::optional<std::string> error;
    if (auto e = db.exec("BEGIN IMMEDIATE")) error = e->message;
    if (!error) {
        auto dropped = db.prepare("DELETE FROM vault_items WHERE id IN (SELECT value FROM json_each(?1))");
        if (auto* e = std::get_if<platform::sql::Error>(&dropped)) {
            error = e->message;
        } else if (auto e2 = std::get<platform::sql::Statement>(dropped).bind(1, gone.dump()).run()) {
            error = e2->message;
        }
        for (const auto& k : kept) {
            if (error) break;
            resize_claimed(db, k.id, k.size);
            if (!release(db, k.id)) error = db.last_error();
        }
        if (error || db.exec("COMMIT")) {
            if (!error) error = db.last_error();
            (void)db.exec("ROLLBACK");
        }
    }
    if (error) {
        // Every row is given back, as a failure of its own delete would: what is gone from
        // the disk loses its row with the next delete or purge. Rows that cannot even be
        // given back now are settled by the next command.
        auto back = db.prepare("UPDATE vault_items SET id = -id WHERE id IN (SELECT value FROM json_each(?1))");
        if (auto* st = std::get_if<platform::sql::Statement>(&back)) (void)st->bind(1, all.dump()).run();
        return platform::Failure{failed + *error};
    }
    if (!kept.empty()) {
        std::string text = failed + kept[0].why;
        for (std::size_t i = 1; i < kept.size() && i < kShownFailures; ++i) text += "; " + kept[i].why;
        if (kept.size() > kShownFailures) text += " and " + std::to_string(kept.size() - kShownFailures) + " more";
        return platform::Failure{text + "; those stay in the vault, the rest was removed"};
    }
    return total;
}

}  // namespace

platform::Result<std::vector<VaultItem>> list_vault() {
    std::vector<VaultItem> items;
    if (db_missing()) {
        settle_without_database();
        return items;
    }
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
    return items;
}

void to_json(platform::Json& j, const VaultNotices& n) {
    j = platform::Json::object();
    j["unrecorded"] = n.unrecorded;
    j["folder"] = n.folder;
    j["partly_moved"] = platform::Json::array();
    for (const auto& m : n.partly_moved)
        j["partly_moved"].push_back({{"original_path", m.original_path}, {"stayed", m.stayed}});
}

platform::Result<VaultNotices> vault_notices() {
    const fs::path dir = vault_dir();
    VaultNotices notices;
    notices.folder = platform::path_text(dir);
    std::vector<std::string> names;
    if (platform::list_names(dir, names)) return notices;  // no vault folder: nothing kept
    std::unordered_set<std::string> named;
    std::unordered_set<std::int64_t> ids;
    if (!db_missing()) {
        auto session = Session::open();
        if (!session.ok()) return platform::Failure{session.error()};
        // A database without the table, or one that cannot be read, names nothing.
        if (auto prepared = RowQuery::prepare(session.value().db(), kAllPathsSql); prepared.ok()) {
            auto& q = prepared.value();
            while (q.step()) {
                if (auto id = q.integer(0)) ids.insert(*id < 0 ? -*id : *id);
                // A row whose path cannot be read as text names no entry that can be told.
                if (auto path = q.text(1)) {
                    if (auto entry = vault_child(*path)) named.insert(entry->filename().string());
                }
            }
            if (!q.error()) {
                for (const auto& note : move_notes(ids))
                    notices.partly_moved.push_back(
                        {note.value("original_path", std::string()), note.value("stayed", std::vector<std::string>())});
            }
        }
    }
    for (const auto& name : names) {
        // A copy a running move is still making is its row's.
        if (!platform::is_partial_name(name) && !named.count(name)) ++notices.unrecorded;
    }
    return notices;
}

platform::Result<std::uint64_t> purge_expired() {
    if (db_missing()) {
        settle_without_database();
        return std::uint64_t{0};
    }
    auto session = Session::open();
    if (!session.ok()) return platform::Failure{session.error()};
    auto& db = session.value().db();
    const std::string now = time_text(platform::now());
    auto rows = claim_rows(db, kExpiredSql, kClaimExpiredSql, now, [](RowQuery& q) -> std::optional<Row> {
        auto id = q.integer(0);
        if (!id) return std::nullopt;
        // A row that cannot be read names no entry that can be told: it goes alone.
        return Row{*id, q.text(1).value_or(""), 0};
    });
    if (!rows.ok()) return platform::Failure{rows.error()};
    // Measured when purged, what the entry holds now.
    auto size_of = [](const Row&, const std::optional<fs::path>& entry) -> std::uint64_t {
        return entry ? measure(*entry) : 0;
    };
    return remove_claimed(db, rows.value(), size_of, "Failed to delete expired: ");
}

platform::Result<std::uint64_t> purge_all() {
    if (db_missing()) {
        settle_without_database();
        return std::uint64_t{0};
    }
    auto session = Session::open();
    if (!session.ok()) return platform::Failure{session.error()};
    auto& db = session.value().db();
    auto rows = claim_rows(db, kAllSql, kClaimAllSql, std::nullopt, [](RowQuery& q) -> std::optional<Row> {
        auto id = q.integer(0);
        if (!id) return std::nullopt;
        auto path = q.text(1);
        auto size = q.count(2);
        // A row that cannot be read names no entry that can be told, and counts nothing:
        // it goes alone.
        if (!path || !size) return Row{*id, "", 0};
        return Row{*id, *path, *size};
    });
    if (!rows.ok()) return platform::Failure{rows.error()};
    // The stored size; a row that named no vault entry freed nothing.
    auto size_of = [](const Row& row, const std::optional<fs::path>& entry) -> std::uint64_t {
        return entry ? row.size : 0;
    };
    return remove_claimed(db, rows.value(), size_of, "Failed to clear vault: ");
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
            // What is left stays listed, with what it holds now.
            resize_claimed(db, id, measure(*entry));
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
