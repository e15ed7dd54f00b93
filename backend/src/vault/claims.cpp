#include "vault/claims.h"

#include <limits>
#include <variant>

#include "vault/store.h"

namespace vault {

namespace {

using platform::sql::Database;
using platform::sql::Statement;

constexpr const char* kClaimSql = "UPDATE vault_items SET id = -id WHERE id = ?1 AND id > 0";
constexpr const char* kReleaseSql = "UPDATE vault_items SET id = -id WHERE id = ?1";
constexpr const char* kDropSql = "DELETE FROM vault_items WHERE id = ?1";
constexpr const char* kResizeSql = "UPDATE vault_items SET size_bytes = ?1 WHERE id = ?2";
constexpr const char* kAnyClaimSql = "SELECT 1 FROM vault_items WHERE id < 0 LIMIT 1";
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

// Gives back the claims of commands that ended without finishing. Only called while no
// other command holds the lock, so every claim left is one of those.
void release_ended_claims(Database& db) {
    auto prepared = db.prepare(kAnyClaimSql);
    if (!std::holds_alternative<Statement>(prepared)) return;  // no table yet, or unreadable
    auto& any = std::get<Statement>(prepared);
    auto found = any.step();
    if (!std::holds_alternative<bool>(found) || !std::get<bool>(found)) return;
    any.reset();
    (void)db.exec(kReleaseAllSql);
}

}  // namespace

platform::Result<Session> Session::open() {
    auto lock = std::make_unique<platform::FolderLock>(veltrane_dir());
    const bool alone = lock->try_exclusive();
    auto opened = open_db();
    if (!opened.ok()) return platform::Failure{opened.error()};
    if (alone) release_ended_claims(opened.value());
    lock->shared();
    return Session(std::move(lock), std::move(opened.value()));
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
