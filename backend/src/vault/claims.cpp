#include "vault/claims.h"

#include <limits>
#include <variant>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/tree_copy.h"
#include "vault/entries.h"
#include "vault/store.h"
#include "vault/unfinished.h"

namespace vault {

namespace {

using platform::sql::Database;
using platform::sql::Statement;

constexpr const char* kClaimSql = "UPDATE vault_items SET id = -id WHERE id = ?1 AND id > 0";
constexpr const char* kReleaseSql = "UPDATE vault_items SET id = -id WHERE id = ?1";
constexpr const char* kDropSql = "DELETE FROM vault_items WHERE id = ?1";
constexpr const char* kResizeSql = "UPDATE vault_items SET size_bytes = ?1 WHERE id = ?2";
// The smallest id has no positive counterpart: such a row is left as it is.
constexpr const char* kReleaseAllSql = "UPDATE vault_items SET id = -id WHERE id < 0 AND id > -9223372036854775807 - 1";

// Runs one statement; the library's error text, or nothing.
template <class Bind>
std::optional<std::string> run(Database& db, const char* sql, Bind bind) {
    auto prepared = db.prepare(sql);
    if (auto* e = std::get_if<platform::sql::Error>(&prepared)) return e->message;
    auto& st = std::get<Statement>(prepared);
    bind(st);
    if (auto e = st.run()) return e->message;
    return std::nullopt;
}

constexpr const char* kEndedClaimsSql = "SELECT id, original_path, vault_path FROM vault_items WHERE id < 0";

// Settles the claims of commands that ended without finishing (killed, crashed). Only
// called while no other command holds the lock, so every claim left is one of those. A
// claimed row whose entry is gone goes: its command had already taken the entry out (a
// restore that put the item back, a delete or purge that removed it) or never made it (a
// move that had not yet moved its item). Every other claim is given back, so its entry is
// listed and reachable again. Partial copies in the vault folder are of moves that never
// reached their source's removal: they go first, before the rows of their entries. With
// no claim left, there is nothing to look at.
void settle_ended_claims(Database& db, std::vector<Session::Dropped>& dropped) {
    std::vector<std::int64_t> gone;
    bool claims = false;
    {
        auto prepared = RowQuery::prepare(db, kEndedClaimsSql);
        if (!prepared.ok()) return;  // no table yet, or unreadable
        auto& q = prepared.value();
        while (q.step()) {
            claims = true;
            auto id = q.integer(0);
            auto original = q.text(1), vault_path = q.text(2);
            if (!id || !vault_path) continue;
            const auto entry = vault_child(*vault_path);
            if (entry && platform::entry_exists(*entry)) continue;
            gone.push_back(*id);
            dropped.push_back({-*id, original.value_or("")});
        }
        if (q.error()) return;
    }
    if (!claims) return;
    std::vector<std::string> names;
    const std::filesystem::path dir = vault_dir();
    platform::list_names(dir, names);
    for (const auto& name : names) {
        if (platform::is_partial_name(name)) (void)remove_entry(dir / name);
    }
    for (const auto id : gone) {
        if (run(db, kDropSql, [&](Statement& s) { s.bind(1, id); })) return;
    }
    (void)db.exec(kReleaseAllSql);
}

}  // namespace

platform::Result<Session> Session::open() {
    auto lock = std::make_unique<platform::FolderLock>(veltrane_dir());
    const bool alone = lock->try_exclusive();
    auto opened = open_db();
    if (!opened.ok()) return platform::Failure{opened.error()};
    std::vector<Dropped> dropped;
    if (alone) {
        settle_unfinished(&opened.value());
        settle_ended_claims(opened.value(), dropped);
    }
    lock->shared();
    return Session(std::move(lock), std::move(opened.value()), std::move(dropped));
}

void settle_without_database() {
    if (!platform::check_store_folder(platform::store_folder()).ok()) return;
    platform::FolderLock lock(veltrane_dir());
    if (lock.try_exclusive()) settle_unfinished(nullptr);
}

platform::Result<bool> claim(Database& db, std::int64_t id) {
    if (id <= 0) return false;
    if (auto e = run(db, kClaimSql, [&](Statement& s) { s.bind(1, id); })) return platform::Failure{*e};
    return db.changes() == 1;
}

bool release(Database& db, std::int64_t id) {
    return !run(db, kReleaseSql, [&](Statement& s) { s.bind(1, -id); });
}

platform::Result<void> drop_claimed(Database& db, std::int64_t id) {
    if (auto e = run(db, kDropSql, [&](Statement& s) { s.bind(1, -id); })) return platform::Failure{*e};
    return {};
}

void resize_claimed(Database& db, std::int64_t id, std::uint64_t size) {
    (void)run(db, kResizeSql, [&](Statement& s) {
        s.bind(1, static_cast<std::int64_t>(std::min<std::uint64_t>(size, std::numeric_limits<std::int64_t>::max())))
            .bind(2, -id);
    });
}

}  // namespace vault
