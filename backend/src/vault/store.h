#pragma once
// The vault's folder, its database and the record of one entry.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "platform/clock.h"
#include "platform/json_fwd.h"
#include "platform/result.h"
#include "platform/sqlite.h"

namespace vault {

struct VaultItem {
    std::int64_t id = 0;
    // The paths and the name as a reply names them, and as the row keeps them: the
    // reversible text of their bytes (platform::name_text), which reads back as those bytes.
    std::string original_path;
    std::string vault_path;
    std::string name;
    std::uint64_t size_bytes = 0;
    std::string moved_at;
    std::string expires_at;
    std::string category;
};

void to_json(platform::Json& j, const VaultItem& v);

// ~/.veltrane/vault ("/tmp" in place of a missing home folder).
std::filesystem::path vault_dir();
// ~/.veltrane/vault.db (same fallback).
std::filesystem::path db_path();
// ~/.veltrane, which the vault shares with the storage history.
std::filesystem::path veltrane_dir();

// The vault time text: RFC 3339 in UTC, fraction only when not zero, offset "+00:00".
// Times after 9999-12-31T23:59:59.999999999 are written as that instant, so every text
// keeps its four-digit year and text order stays time order.
std::string time_text(std::int64_t seconds, std::int64_t nanos);
std::string time_text(platform::TimePoint t);
// The time plus whole days, as vault time text (never overflows, clamped as above).
std::string expiry_text(platform::TimePoint moved, std::uint32_t days);

extern const char* const kCreateTableSql;

// Creates the vault folder and the table; the error text otherwise.
platform::Result<void> init_vault();

// The database file cannot be examined (links followed).
bool db_missing();
// Opens the vault database; "Failed to open DB: {}" otherwise.
platform::Result<platform::sql::Database> open_db();

// "the vault database cannot be read: {}" with the library's text.
std::string unreadable_text(const std::string& message);

// A prepared statement whose columns are checked for their stored type as they are read:
// a row that does not hold what the record needs is left out, not misread.
class RowQuery {
public:
    // The library's error text when the statement cannot be prepared.
    static platform::Result<RowQuery> prepare(platform::sql::Database& db, const std::string& sql);
    RowQuery(RowQuery&& o) noexcept;
    RowQuery& operator=(RowQuery&&) = delete;
    ~RowQuery();

    platform::Result<void> bind(int pos, std::int64_t v);
    platform::Result<void> bind(int pos, const std::string& v);
    // true: a row; false: done or a failure (the failure then in error(), saying that the
    // vault database cannot be read).
    bool step();
    const std::optional<std::string>& error() const { return error_; }

    // Text stored as valid UTF-8 text; absent otherwise.
    std::optional<std::string> text(int col) const;
    // A stored integer; absent otherwise.
    std::optional<std::int64_t> integer(int col) const;
    // A stored integer that is not negative.
    std::optional<std::uint64_t> count(int col) const;

private:
    RowQuery(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
    sqlite3* db_;
    sqlite3_stmt* st_;
    std::optional<std::string> error_;
};

}  // namespace vault
