/*
 * Keeps the vault's table in an SQLite file inside the store folder and turns its rows and times
 * into plain values. init_vault makes the folders and the table; open_db makes no table, so a
 * query on a database without it fails in RowQuery::prepare. A reader prepares a RowQuery, binds
 * its values, then calls step until it returns false, taking the columns after each true. Both
 * init_vault and open_db check the store folder before they use it.
 */
#include "vault/store.h"

#include <fmt/format.h>

#include <ctime>
#include <system_error>
#include <utility>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "platform/text.h"

namespace vault {

namespace fs = std::filesystem;

// AUTOINCREMENT keeps SQLite from giving a deleted row's id to a new row, so an old id cannot come
// to mean another item. The id must also accept negative values: restore_from_vault reads a
// claimed row under its negated id.
const char* const kCreateTableSql =
    "CREATE TABLE IF NOT EXISTS vault_items (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            original_path TEXT NOT NULL,\n"
    "            vault_path TEXT NOT NULL,\n"
    "            name TEXT NOT NULL,\n"
    "            size_bytes INTEGER NOT NULL,\n"
    "            moved_at TEXT NOT NULL,\n"
    "            expires_at TEXT NOT NULL,\n"
    "            category TEXT NOT NULL\n"
    "        )";

void to_json(platform::Json& j, const VaultItem& v) {
    j = platform::Json::object();
    j["id"] = v.id;
    j["original_path"] = v.original_path;
    j["vault_path"] = v.vault_path;
    j["name"] = v.name;
    j["size_bytes"] = v.size_bytes;
    j["moved_at"] = v.moved_at;
    j["expires_at"] = v.expires_at;
    j["category"] = v.category;
}

fs::path veltrane_dir() { return platform::store_folder().dir; }

fs::path vault_dir() { return veltrane_dir() / "vault"; }

fs::path db_path() { return veltrane_dir() / "vault.db"; }

namespace {

constexpr std::int64_t kLastSecond = 253402300799;  // 9999-12-31T23:59:59 UTC
constexpr std::int64_t kNanos = 1000000000;

}  // namespace

std::string time_text(std::int64_t seconds, std::int64_t nanos) {
    // Later times are cut to the last nanosecond of year 9999, which keeps the year at four
    // digits.
    if (seconds > kLastSecond) {
        seconds = kLastSecond;
        nanos = kNanos - 1;
    }
    return platform::rfc3339(seconds, nanos);
}

namespace {

// Rounds down, so the nanoseconds stay between 0 and 999,999,999 before 1970 too: a count of -1
// divides to 0 and -1, and becomes second -1 with 999,999,999.
std::pair<std::int64_t, std::int64_t> split(platform::TimePoint t) {
    std::int64_t ns = t.time_since_epoch().count();
    std::int64_t secs = ns / kNanos;
    std::int64_t rest = ns % kNanos;
    if (rest < 0) {
        rest += kNanos;
        secs -= 1;
    }
    return {secs, rest};
}

}  // namespace

std::string time_text(platform::TimePoint t) {
    auto [secs, nanos] = split(t);
    return time_text(secs, nanos);
}

std::string expiry_text(platform::TimePoint moved, std::uint32_t days) {
    auto [secs, nanos] = split(moved);
    // At most 4,294,967,295 × 86,400 ≈ 3.7e14 seconds: far inside 64 bits.
    return time_text(secs + static_cast<std::int64_t>(days) * 86400, nanos);
}

bool db_missing() { return !platform::target_exists(db_path()); }

platform::Result<platform::sql::Database> open_db() {
    // A vault in another user's folder under /tmp would hand them what the user moves in.
    if (auto refused = platform::check_store_folder(platform::store_folder()); !refused.ok())
        return platform::Failure{"Failed to open DB: " + refused.error()};
    auto db = platform::sql::Database::open(db_path().string());
    if (auto* e = std::get_if<platform::sql::Error>(&db)) return platform::Failure{"Failed to open DB: " + e->message};
    return std::move(std::get<platform::sql::Database>(db));
}

platform::Result<void> init_vault() {
    if (auto refused = platform::check_store_folder(platform::store_folder()); !refused.ok())
        return platform::Failure{"Failed to create vault dir: " + refused.error()};
    std::error_code ec;
    // Also makes the store folder above it, where the database file goes, so this must come before
    // open_db. Folders and a table that already exist are no error, so the call can be repeated.
    fs::create_directories(vault_dir(), ec);
    if (ec) return platform::Failure{"Failed to create vault dir: " + ec.message()};
    auto opened = open_db();
    if (!opened.ok()) return platform::Failure{opened.error()};
    auto& db = opened.value();
    if (auto e = db.exec(kCreateTableSql)) return platform::Failure{"Failed to create table: " + e->message};
    return {};
}

namespace {

// The file is damaged or is no database at all, as opposed to holding no table yet.
bool damaged(int code) {
    // An extended code keeps its primary code in the low byte: SQLITE_IOERR_READ is 266, and 266 &
    // 0xff gives 10, SQLITE_IOERR.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR;
}

}  // namespace

std::string unreadable_text(const std::string& message) { return "the vault database cannot be read: " + message; }

platform::Result<RowQuery> RowQuery::prepare(platform::sql::Database& db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.handle(), sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db.handle());
        return platform::Failure{damaged(sqlite3_extended_errcode(db.handle())) ? unreadable_text(message) : message};
    }
    return RowQuery(db.handle(), st);
}

// The source gives up its statement, so that only one of the two finalizes it. The connection is
// merely borrowed and must outlive the query.
RowQuery::RowQuery(RowQuery&& o) noexcept
    : db_(o.db_), st_(std::exchange(o.st_, nullptr)), error_(std::move(o.error_)) {}

RowQuery::~RowQuery() {
    if (st_) sqlite3_finalize(st_);
}

platform::Result<void> RowQuery::bind(int pos, std::int64_t v) {
    if (sqlite3_bind_int64(st_, pos, v) != SQLITE_OK) return platform::Failure{sqlite3_errmsg(db_)};
    return {};
}

platform::Result<void> RowQuery::bind(int pos, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go before step
    // runs.
    if (sqlite3_bind_text(st_, pos, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        return platform::Failure{sqlite3_errmsg(db_)};
    return {};
}

bool RowQuery::step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    // Rows that cannot be read at all are no malformed rows to skip: the reader must not
    // take the rows read so far for the whole table.
    if (rc != SQLITE_DONE) error_ = unreadable_text(sqlite3_errmsg(db_));
    // False means the end or a failure; only error_ tells them apart.
    return false;
}

std::optional<std::string> RowQuery::text(int col) const {
    // The type is asked first because sqlite3_column_text would turn a number into text. Null,
    // other types and text that lossy_utf8 would change give nullopt.
    if (sqlite3_column_type(st_, col) != SQLITE_TEXT) return std::nullopt;
    const auto* p = sqlite3_column_text(st_, col);
    int n = sqlite3_column_bytes(st_, col);
    std::string s = p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
    if (platform::lossy_utf8(s) != s) return std::nullopt;
    return s;
}

std::optional<std::int64_t> RowQuery::integer(int col) const {
    if (sqlite3_column_type(st_, col) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(st_, col);
}

std::optional<std::uint64_t> RowQuery::count(int col) const {
    auto v = integer(col);
    // Without this, a stored -1 would be cast to 18,446,744,073,709,551,615.
    if (!v || *v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*v);
}

}  // namespace vault
