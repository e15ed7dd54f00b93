// The vault's locations, its time text and init_vault.
#include <gtest/gtest.h>

#include "lib/commands.h"
#include "platform/folders.h"
#include "platform/sqlite.h"
#include "test_support.h"
#include "vault/store.h"

namespace {

using namespace testing_support;
using platform::TimePoint;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Sends one command through the request handler and hands back its reply, so the tests judge the
// JSON text and the ok flag together. Without `args` the request carries an empty object; one test
// passes `nullptr` instead.
lib::Reply call(const std::string& name, platform::Json args = platform::Json::object()) {
    return lib::handle_request({name, args});
}

// Reads the stored text of the table through a connection of its own, independent of the vault's
// code. A failed open or prepare makes `std::get` throw, so it cannot be mistaken for the empty
// string.
std::string schema_sql(const fs::path& db_file) {
    auto db = std::get<platform::sql::Database>(platform::sql::Database::open(db_file.string()));
    auto st = std::get<platform::sql::Statement>(
        db.prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'vault_items'"));
    // No row means there is no table of that name; that comes back as an empty string, which
    // matches none of the expected texts.
    if (!std::get<bool>(st.step())) return {};
    return st.column_text(0);
}

TEST(VaultStore, LocationsFollowTheHomeFolder) {
    TempDir home;
    {
        // Tests in one process each set a HOME of their own, so the locations have to be worked
        // out at every call; a remembered one would point into another test's folder.
        ScopedEnv h("HOME", home.path().string());
        EXPECT_EQ(vault::vault_dir(), home.path() / ".veltrane/vault");
        EXPECT_EQ(vault::db_path(), home.path() / ".veltrane/vault.db");
    }
}

TEST(VaultStore, WithoutAHomeFolderTmpStandsIn) {
    // No home folder at all: neither $HOME nor a password entry for this user id.
    ScopedEnv h("HOME", std::nullopt);
    platform::ScopedUserLookup no_entry([] { return std::optional<platform::UserEntry>(); });
    EXPECT_EQ(vault::vault_dir(), fs::path("/tmp/.veltrane/vault"));
    EXPECT_EQ(vault::db_path(), fs::path("/tmp/.veltrane/vault.db"));
}

// The fraction is left out when zero and otherwise takes three, six or nine digits, the fewest
// that lose nothing: 250000000 ns gives .250, while 1500 ns needs all nine.
TEST(VaultStore, TimeTexts) {
    struct Case {
        std::int64_t secs;
        std::int64_t nanos;
        const char* text;
    } cases[] = {
        {1768469400, 0, "2026-01-15T09:30:00+00:00"},
        {1768469400, 250000000, "2026-01-15T09:30:00.250+00:00"},
        {1768469400, 123456000, "2026-01-15T09:30:00.123456+00:00"},
        {1768469400, 1500, "2026-01-15T09:30:00.000001500+00:00"},
        {253402300799, 0, "9999-12-31T23:59:59+00:00"},
        // Past the four-digit years: held at the last instant they can write.
        {253402300800, 0, "9999-12-31T23:59:59.999999999+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vault::time_text(c.secs, c.nanos), c.text) << c.secs << " " << c.nanos;
        // A signed 64-bit count of nanoseconds ends near second 9,223,372,036, so the rows around
        // the year 9999 would overflow a `TimePoint` and are checked only through the two-number
        // form.
        if (c.secs < 9000000000) {
            TimePoint t{seconds(c.secs) + nanoseconds(c.nanos)};
            EXPECT_EQ(vault::time_text(t), platform::rfc3339(t));
        }
    }
}

TEST(VaultStore, ExpiryAddsWholeDaysAndIsClampedAtTheLastFourDigitYear) {
    TimePoint moved{seconds(1768469400)};
    // 14 days are 1,209,600 seconds, so the date moves on and the time of day stays.
    EXPECT_EQ(vault::expiry_text(moved, 14), "2026-01-29T09:30:00+00:00");
    EXPECT_EQ(vault::expiry_text(moved, 0), "2026-01-15T09:30:00+00:00");
    // 2,932,000 days lands in year 10053; the largest 32-bit count far beyond.
    EXPECT_EQ(vault::expiry_text(moved, 2932000), "9999-12-31T23:59:59.999999999+00:00");
    // 4,294,967,295 days are about 3.7e14 seconds: the product fits 64 bits as seconds but neither
    // 32 bits nor 64-bit nanoseconds, so the clamp has to come before any such narrowing.
    EXPECT_EQ(vault::expiry_text(moved, 4294967295u), "9999-12-31T23:59:59.999999999+00:00");
    // Text order stays time order right up to the clamp.
    EXPECT_LT(vault::expiry_text(moved, 2900000), vault::expiry_text(moved, 4294967295u));
}

TEST(VaultStore, InitVaultCreatesFolderAndTheExactTable) {
    TempDir home;
    ScopedEnv h("HOME", home.path().string());
    auto reply = call("init_vault", nullptr);
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    EXPECT_TRUE(fs::is_directory(home / ".veltrane/vault"));
    // SQLite stores the statement's text with its line breaks and indentation, so even a change of
    // spacing in the vault's statement fails this comparison.
    const std::string expected =
        "CREATE TABLE vault_items (\n"
        "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "            original_path TEXT NOT NULL,\n"
        "            vault_path TEXT NOT NULL,\n"
        "            name TEXT NOT NULL,\n"
        "            size_bytes INTEGER NOT NULL,\n"
        "            moved_at TEXT NOT NULL,\n"
        "            expires_at TEXT NOT NULL,\n"
        "            category TEXT NOT NULL\n"
        "        )";
    // SQLite keeps the text without "IF NOT EXISTS".
    EXPECT_EQ(schema_sql(home / ".veltrane/vault.db"), expected);
    // A second run changes nothing.
    EXPECT_TRUE(call("init_vault").ok);
    EXPECT_EQ(schema_sql(home / ".veltrane/vault.db"), expected);
}

TEST(VaultStore, InitVaultLeavesATableOfAnotherLayout) {
    TempDir home;
    ScopedEnv h("HOME", home.path().string());
    fs::create_directories(home / ".veltrane");
    {
        // The inner block ends this connection before init_vault opens the same file.
        auto db =
            std::get<platform::sql::Database>(platform::sql::Database::open((home / ".veltrane/vault.db").string()));
        // `exec` gives a true value only on failure, hence the negated check.
        ASSERT_FALSE(db.exec("CREATE TABLE vault_items (x TEXT)"));
    }
    // Success here tells only that a table of that name exists, not that it has the vault's
    // columns.
    EXPECT_TRUE(call("init_vault").ok);
    EXPECT_EQ(schema_sql(home / ".veltrane/vault.db"), "CREATE TABLE vault_items (x TEXT)");
}

TEST(VaultStore, InitVaultFailures) {
    {
        TempDir home;
        ScopedEnv h("HOME", home.path().string());
        write_file(home / ".veltrane", "a file in the way");
        auto reply = call("init_vault");
        EXPECT_FALSE(reply.ok);
        // `rfind` from position 0 is a test for a prefix. The prefix starts with a quote because
        // the error arrives as a JSON string, and what follows it is left unchecked.
        EXPECT_EQ(reply.json.rfind("\"Failed to create vault dir: ", 0), 0u) << reply.json;
    }
    {
        TempDir home;
        ScopedEnv h("HOME", home.path().string());
        // This also creates .veltrane itself, so the folder step succeeds and the failure comes
        // from the database.
        fs::create_directories(home / ".veltrane/vault.db");  // a folder where the database goes
        auto reply = call("init_vault");
        EXPECT_FALSE(reply.ok);
        // SQLite may report an unusable file at the open or only at the first statement, so either
        // message is accepted.
        EXPECT_TRUE(reply.json.rfind("\"Failed to open DB: ", 0) == 0 ||
                    reply.json.rfind("\"Failed to create table: ", 0) == 0)
            << reply.json;
    }
}

}  // namespace
