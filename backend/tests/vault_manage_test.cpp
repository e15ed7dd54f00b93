// Listing, restoring, purging and deleting vault entries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <sstream>

#include "lib/commands.h"
#include "platform/clock.h"
#include "platform/sqlite.h"
#include "test_support.h"
#include "vault_test_fixture.h"
#include "vault/manage.h"
#include "vault/move.h"
#include "vault/store.h"

namespace {

using namespace testing_support;
using platform::TimePoint;
using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::seconds;
using vault_fixture::ScopedCwd;
using vault_fixture::ScopedImmutable;

const TimePoint kMoveTime{seconds(1768469400)};  // 2026-01-15T09:30:00 UTC

// Each test runs against a vault of its own: HOME points at a temporary directory, the clock
// stands still at a chosen moment, and SetUp creates the database before the body starts. Tests
// put entries in with move() or insert_row(), shift time with at(), then check three things
// separately: the returned byte count or error text, the rows left, and what is on disk.
class VaultManage : public ::testing::Test {
protected:
    // home comes before env because env's initialiser reads home.path(), and members are
    // initialised in declaration order.
    TempDir home;
    ScopedEnv env{"HOME", home.path().string()};
    std::optional<platform::ScopedClock> clock;

    void SetUp() override {
        at(kMoveTime);
        // A fatal failure here keeps the test body from running, so no test works on a vault that
        // was not created.
        ASSERT_EQ(error_of(vault::init_vault()), std::nullopt);
    }
    // The old override ends before the new one begins, so two never overlap. Time stands still
    // until the next call, which lets tests compare expiry times exactly.
    void at(TimePoint t) {
        clock.reset();
        clock.emplace(t);
    }
    // ASSERT macros can't be used in a function that returns a value, so a failed move is recorded
    // with ADD_FAILURE, which puts the error text in the test output.
    vault::VaultItem move(const fs::path& p, std::uint32_t days = 14) {
        auto r = vault::move_to_vault(p.string(), days, "Downloads");
        if (!r.ok()) ADD_FAILURE() << r.error();
        return r.value();
    }
    // Holds only the rows that list_vault can read. A test that must know whether the table itself
    // is empty has to count with SQL.
    std::vector<vault::VaultItem> rows() { return vault::list_vault().value(); }
    // Opens a connection of its own and closes it on return, so no lock or open statement outlives
    // the call. exec gives back something that tests true on failure, hence ASSERT_FALSE.
    void exec_sql(const std::string& sql) {
        auto db = std::get<platform::sql::Database>(platform::sql::Database::open(vault::db_path().string()));
        ASSERT_FALSE(db.exec(sql)) << sql;
    }
    // A row whose entry no one can remove: an immutable file inside it refuses every
    // unlink, root's too. False where the system does not let us set the flag.
    bool add_unremovable_row(const std::string& expires_at, std::int64_t size) {
        const fs::path entry = vault::vault_dir() / "stuck";
        write_file(entry / "f", "f");
        // The flag goes on after the write, since an immutable file can't be written to. The row
        // is added only once the flag holds, so a false return leaves no row behind and the caller
        // can skip.
        stuck.emplace(entry / "f");
        if (!stuck->ok()) return false;
        insert_row(entry.string(), expires_at, size);
        return true;
    }
    // Writes the row directly, bypassing move_to_vault, so vault_path, expiry and size can be
    // values that a real move would not produce. The size is only what the row claims: the "stuck"
    // entry holds one byte while its row may say 999.
    void insert_row(const std::string& vault_path, const std::string& expires_at, std::int64_t size) {
        auto db = std::get<platform::sql::Database>(platform::sql::Database::open(vault::db_path().string()));
        auto st = std::get<platform::sql::Statement>(db.prepare(
            "INSERT INTO vault_items (original_path, vault_path, name, size_bytes, moved_at, expires_at, category) "
            "VALUES ('/x/status', ?1, 'status', ?2, '2026-01-01T00:00:00+00:00', ?3, 'Downloads')"));
        st.bind(1, vault_path).bind(2, size).bind(3, expires_at);
        ASSERT_FALSE(st.run());
    }
    // Declared after home and so destroyed before it: the immutable flag is lifted before the
    // temporary directory is cleaned up.
    std::optional<ScopedImmutable> stuck;
    // For purges expected to succeed. Tests of a failing purge call vault::purge_expired()
    // themselves to get at its error().
    std::uint64_t purge() { return vault::purge_expired().value(); }
    std::uint64_t purge_everything() { return vault::purge_all().value(); }
};

// Uses plain TEST rather than the fixture, because SetUp would already have created the database
// whose absence is being tested.
TEST(VaultWithoutDatabase, ReadersAnswerEmptyAndCreateNothing) {
    TempDir home;
    ScopedEnv env("HOME", home.path().string());
    EXPECT_EQ(lib::handle_request({"vault_list", platform::Json::object()}).json, "[]");
    EXPECT_EQ(lib::handle_request({"vault_purge", platform::Json::object()}).json, "0");
    EXPECT_EQ(lib::handle_request({"vault_purge_all", platform::Json::object()}).json, "0");
    EXPECT_FALSE(fs::exists(home / ".veltrane"));
    // Restore and delete open (and so create) it, and find no table.
    fs::create_directories(home / ".veltrane");
    // The folder had to be made first, as SQLite creates a missing database file but not a missing
    // directory. The new file has no tables, so the lookup itself fails and its text ends up in
    // the reply.
    for (const char* name : {"vault_restore", "vault_delete_permanently"}) {
        auto reply = lib::handle_request({name, platform::Json{{"id", 5}}});
        EXPECT_EQ(reply.json, platform::dump("Vault item not found: no such table: vault_items")) << name;
    }
    EXPECT_TRUE(fs::exists(home / ".veltrane/vault.db"));
}

TEST_F(VaultManage, ListIsNewestFirstAndLeavesOutRowsItCannotRead) {
    write_file(home / "Downloads/older", "1");
    write_file(home / "Downloads/newer", "2");
    move(home / "Downloads/older");
    // A day between the moves gives the two rows different times, so their order in the list is
    // determined.
    at(kMoveTime + hours(24));
    move(home / "Downloads/newer");
    // One row has a negative size, the other a blob where the path should be text. Both are dated
    // after the two real moves, so they would head the list if they were not left out.
    exec_sql(
        "INSERT INTO vault_items (original_path, vault_path, name, size_bytes, moved_at, expires_at, category) "
        "VALUES ('/a', '/b', 'bad', -5, '2026-02-01T00:00:00+00:00', '2026-02-02T00:00:00+00:00', 'x'), "
        "('/a', X'2F62', 'blob', 1, '2026-02-01T00:00:00+00:00', '2026-02-02T00:00:00+00:00', 'x')");
    auto list = rows();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "newer");
    EXPECT_EQ(list[1].name, "older");
    // Emptying the vault removes the rows it cannot read too, and counts nothing for them.
    EXPECT_EQ(purge_everything(), 2u);
    // Counted in SQL because rows() would hide the very rows in question.
    auto db = std::get<platform::sql::Database>(platform::sql::Database::open(vault::db_path().string()));
    auto count = std::get<platform::sql::Statement>(db.prepare("SELECT COUNT(*) FROM vault_items"));
    // step() must report a row before column_int64 may be read.
    ASSERT_EQ(std::get<bool>(count.step()), true);
    EXPECT_EQ(count.column_int64(0), 0);
}

TEST_F(VaultManage, RestoreBringsFileAndFolderBackByteForByte) {
    std::string bytes(70000, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (auto& c : bytes) c = static_cast<char>(rng());
    write_file(home / "Downloads/blob.bin", bytes);
    write_file(home / "Downloads/tree/a/b/c.txt", "deep");
    ::chmod((home / "Downloads/blob.bin").c_str(), 0600);
    auto file = move(home / "Downloads/blob.bin");
    auto folder = move(home / "Downloads/tree");
    // One restore goes through the command layer, where success is the JSON null, and the other
    // calls the vault function directly.
    auto reply = lib::handle_request({"vault_restore", platform::Json{{"id", file.id}}});
    EXPECT_EQ(reply.json, "null");
    ASSERT_EQ(error_of(vault::restore_from_vault(folder.id)), std::nullopt);
    EXPECT_EQ(read_all(home / "Downloads/blob.bin"), bytes);
    // The mask drops bits outside the ordinary read, write and execute ones, so only the 0600 set
    // before the move is compared.
    EXPECT_EQ(fs::status(home / "Downloads/blob.bin").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_all(home / "Downloads/tree/a/b/c.txt"), "deep");
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(fs::is_empty(vault::vault_dir()));
}

TEST_F(VaultManage, RestoreNeverReplacesWhatStandsAtTheOriginalPath) {
    write_file(home / "Downloads/report.txt", "old");
    fs::create_directories(home / "Downloads/photos");
    write_file(home / "Downloads/notes", "old notes");
    auto file = move(home / "Downloads/report.txt");
    auto empty_folder = move(home / "Downloads/photos");
    auto notes = move(home / "Downloads/notes");
    write_file(home / "Downloads/report.txt", "new");
    fs::create_directories(home / "Downloads/photos");  // an empty folder a plain rename would replace
    // The link's target does not exist, so a check that follows links would take the path for
    // free.
    fs::create_symlink(home / "nowhere", home / "Downloads/notes");
    for (const auto& item : {file, empty_folder, notes}) {
        EXPECT_EQ(error_of(vault::restore_from_vault(item.id)),
                  std::optional<std::string>("Cannot restore: something already exists at " + item.original_path));
        // symlink_status looks at the entry itself and does not follow a link. A refused restore
        // must leave the entry in the vault.
        EXPECT_TRUE(fs::exists(fs::symlink_status(item.vault_path)));
    }
    EXPECT_EQ(read_all(home / "Downloads/report.txt"), "new");
    EXPECT_TRUE(fs::is_symlink(home / "Downloads/notes"));
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(VaultManage, RestoreRecreatesAMissingFolderAndReportsAMissingEntry) {
    write_file(home / "Downloads/sub/deeper/f.txt", "f");
    write_file(home / "Downloads/g.txt", "g");
    auto f = move(home / "Downloads/sub/deeper/f.txt");
    auto g = move(home / "Downloads/g.txt");
    // Removes two levels, sub and deeper, so the restore has to recreate the whole chain and not
    // just the last folder.
    fs::remove_all(home / "Downloads/sub");
    ASSERT_EQ(error_of(vault::restore_from_vault(f.id)), std::nullopt);
    EXPECT_EQ(read_all(home / "Downloads/sub/deeper/f.txt"), "f");

    fs::remove(g.vault_path);
    EXPECT_EQ(error_of(vault::restore_from_vault(g.id)), std::optional<std::string>("Vault file no longer exists"));
    // The one row is g's: a restore that finds no entry fails but keeps the row.
    EXPECT_EQ(rows().size(), 1u);
    // Parent folders are made only for a restore that goes ahead.
    write_file(home / "Downloads/gone/away/e.txt", "e");
    auto e = move(home / "Downloads/gone/away/e.txt");
    fs::remove_all(home / "Downloads/gone");
    fs::remove(e.vault_path);
    EXPECT_EQ(error_of(vault::restore_from_vault(e.id)), std::optional<std::string>("Vault file no longer exists"));
    EXPECT_FALSE(fs::exists(home / "Downloads/gone"));
    // Deleting works although the entry is gone, and it clears this row.
    ASSERT_EQ(error_of(vault::delete_permanently(e.id)), std::nullopt);
    EXPECT_EQ(error_of(vault::restore_from_vault(999)),
              std::optional<std::string>("Vault item not found: Query returned no rows"));

    // The parent path is taken by a file: the entry stays in the vault.
    write_file(home / "Downloads/h/h.txt", "h");
    auto h = move(home / "Downloads/h/h.txt");
    fs::remove_all(home / "Downloads/h");
    write_file(home / "Downloads/h", "in the way");
    auto err = error_of(vault::restore_from_vault(h.id));
    ASSERT_TRUE(err);
    // rfind with position 0 tests for a prefix. Only the fixed part of the message is compared, as
    // the rest describes the underlying failure.
    EXPECT_EQ(err->rfind("Failed to create parent dir: ", 0), 0u) << *err;
    EXPECT_TRUE(fs::exists(h.vault_path));
}

TEST_F(VaultManage, ALinkWhoseTargetVanishedCanStillBeRestoredOrDeleted) {
    fs::create_directories(home / "Projects/target");
    fs::create_directories(home / "Desktop");
    fs::create_directory_symlink(home / "Projects/target", home / "Desktop/one");
    fs::create_directory_symlink(home / "Projects/target", home / "Desktop/two");
    auto one = move(home / "Desktop/one");
    auto two = move(home / "Desktop/two");
    // The target goes only after both moves, so the vault now holds two links that lead nowhere.
    // An existence check that follows links would report these entries as missing.
    fs::remove_all(home / "Projects/target");
    ASSERT_EQ(error_of(vault::restore_from_vault(one.id)), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(home / "Desktop/one"));
    EXPECT_EQ(vault::delete_permanently(two.id).value(), 0u);
    // Plain fs::exists would be false for a dangling link even if it were still there, so the link
    // itself has to be examined.
    EXPECT_FALSE(fs::exists(fs::symlink_status(two.vault_path)));
    EXPECT_TRUE(fs::is_empty(vault::vault_dir()));
}

TEST_F(VaultManage, PurgeTakesOnlyEntriesStrictlyBeforeNow) {
    make_sparse(home / "Downloads/zero", 300);
    make_sparse(home / "Downloads/week/data", 70);
    // With 0 days the expiry equals the move time; with 7 it lies 168 hours later.
    auto zero = move(home / "Downloads/zero", 0);
    auto week = move(home / "Downloads/week", 7);
    // An expiry equal to the purge's time is not yet expired.
    EXPECT_EQ(lib::handle_request({"vault_purge", platform::Json::object()}).json, "0");
    EXPECT_EQ(rows().size(), 2u);
    // One microsecond past the expiry is enough. Only the 300-byte file goes; the folder has
    // almost seven days left.
    at(kMoveTime + microseconds(1));
    EXPECT_EQ(purge(), 300u);
    EXPECT_FALSE(fs::exists(zero.vault_path));
    ASSERT_EQ(rows().size(), 1u);
    // Measured when purged: the folder has grown meanwhile.
    make_sparse(fs::path(week.vault_path) / "more", 30);
    at(kMoveTime + hours(24 * 7) + microseconds(1));
    // 70 bytes from the move plus the 30 added since. The size stored in the row would have given
    // 70.
    EXPECT_EQ(purge(), 100u);
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(fs::is_empty(vault::vault_dir()));
}

TEST_F(VaultManage, PurgeKeepsTheRowOfAnEntryItCannotRemoveAndSaysSo) {
    make_sparse(home / "Downloads/a", 40);
    make_sparse(home / "Downloads/b", 50);
    auto a = move(home / "Downloads/a", 0);
    auto b = move(home / "Downloads/b", 0);
    fs::remove(b.vault_path);  // already gone: no bytes, but the row goes
    if (!add_unremovable_row("2026-01-02T00:00:00+00:00", 999)) GTEST_SKIP() << "no immutable files here";
    // All three rows are now expired: a and b at the move time, the stuck one since 2 January.
    at(kMoveTime + seconds(1));
    // The message names the file that refused, not the entry that holds it. The failure does not
    // stop the purge, so the entries that can be removed still go.
    EXPECT_EQ(vault::purge_expired().error(),
              "Failed to delete expired: cannot remove " + (vault::vault_dir() / "stuck/f").string() +
                  ": Operation not permitted; those stay in the vault, the rest was removed");
    auto left = rows();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].vault_path, (vault::vault_dir() / "stuck").string());
    EXPECT_FALSE(fs::exists(a.vault_path));
}

TEST_F(VaultManage, PurgeAllCountsStoredSizesOfWhatWentAndIdsKeepGrowing) {
    make_sparse(home / "Downloads/a", 40);
    make_sparse(home / "Downloads/b/inner", 50);
    // These entries have 14 days left and the stuck row expires in 2099: emptying the vault pays
    // no heed to expiry.
    auto a = move(home / "Downloads/a");
    auto b = move(home / "Downloads/b");
    fs::remove(a.vault_path);  // gone already: its stored size still counts
    if (!add_unremovable_row("2099-01-01T00:00:00+00:00", 999)) GTEST_SKIP() << "no immutable files here";
    EXPECT_EQ(lib::handle_request({"vault_purge_all", platform::Json::object()}).json,
              platform::dump("Failed to clear vault: cannot remove " + (vault::vault_dir() / "stuck/f").string() +
                             ": Operation not permitted; those stay in the vault, the rest was removed"));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_FALSE(fs::exists(b.vault_path));
    // Removing the last row does not reuse ids. (The entry goes with it: an entry without
    // a row is reported by every listing.)
    stuck.reset();
    // This works only after stuck.reset() has lifted the flag from the file inside.
    fs::remove_all(vault::vault_dir() / "stuck");
    exec_sql("DELETE FROM vault_items");
    write_file(home / "Downloads/c", "c");
    // a, b and the stuck row took ids 1 to 3. SQLite may start again at 1 in an emptied table
    // unless it is told to remember the highest id, and then an old id held by a caller could name
    // a different item.
    EXPECT_GT(move(home / "Downloads/c").id, 3);
    EXPECT_EQ(purge_everything(), 1u);
    write_file(home / "Downloads/d", "d");
    // The same check after a real purge: c had an id above 3, so d must be above 4.
    EXPECT_GT(move(home / "Downloads/d").id, 4);
}

TEST_F(VaultManage, DeletePermanently) {
    make_sparse(home / "Downloads/a/x", 77);
    make_sparse(home / "Downloads/b", 5);
    auto a = move(home / "Downloads/a");
    auto b = move(home / "Downloads/b");
    auto reply = lib::handle_request({"vault_delete_permanently", platform::Json{{"id", a.id}}});
    EXPECT_EQ(reply.json, "77");
    EXPECT_FALSE(fs::exists(a.vault_path));
    // With the entry gone there is nothing left to measure, so the 5 expected next can only come
    // from the row.
    fs::remove(b.vault_path);
    EXPECT_EQ(vault::delete_permanently(b.id).value(), 5u);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(vault::delete_permanently(b.id).error(), "Vault item not found: Query returned no rows");
    if (!add_unremovable_row("2099-01-01T00:00:00+00:00", 3)) GTEST_SKIP() << "no immutable files here";
    // The two earlier rows are deleted, so the stuck one is the only row left.
    auto id = rows().at(0).id;
    EXPECT_EQ(
        vault::delete_permanently(id).error(),
        "Failed to delete: cannot remove " + (vault::vault_dir() / "stuck/f").string() + ": Operation not permitted");
    // The row outlives the failed removal, so the entry stays listed and can be tried again.
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(VaultManage, RowsNamingAnythingButAVaultEntryAreDroppedWithoutTouchingIt) {
    write_file(home / "Documents/keep.txt", "keep");
    fs::create_directory_symlink(vault::vault_dir(), home / "alias");
    write_file(home / "work/x", "x");
    const std::string vault = vault::vault_dir().string();
    // Covers paths outside the vault, paths that climb out through "..", the vault folder itself
    // in several spellings, something deeper than a direct child, and a relative path. Only a
    // direct child of the vault folder counts as an entry.
    const std::vector<std::string> foreign = {
        home.path().string(),
        (home / "Documents/keep.txt").string(),
        (home / "Documents").string() + "/",
        vault + "/../vault.db",
        vault + "/sub/..",
        vault + "/sub/inner",
        vault + "/",
        vault,
        "",
        "work/x",
    };
    struct Command {
        const char* name;
        std::function<std::uint64_t()> run;
    } commands[] = {
        {"purge", [&] { return purge(); }},
        {"purge all", [&] { return purge_everything(); }},
        {"delete",
         [&] {
             std::uint64_t total = 0;
             // rows() returns a vector read beforehand, so deleting rows inside the loop does not
             // disturb the iteration.
             for (const auto& row : rows()) total += vault::delete_permanently(row.id).value();
             return total;
         }},
    };
    // With home as the working directory, the relative "work/x" names a real file, so touching it
    // by mistake would show.
    ScopedCwd cwd(home.path());
    // Nor does a restore move or copy what such a row names.
    for (const auto& path : foreign) insert_row(path, "2026-01-02T00:00:00+00:00", 1000);
    for (const auto& row : rows()) {
        EXPECT_EQ(error_of(vault::restore_from_vault(row.id)),
                  std::optional<std::string>("Vault file no longer exists"))
            << row.vault_path;
    }
    // /x/status is the original path that insert_row gives every row, so it is where a wrong
    // restore would put things.
    EXPECT_FALSE(fs::exists("/x/status"));
    exec_sql("DELETE FROM vault_items");
    for (const auto& command : commands) {
        // Each command gets a fresh set, because the one before it dropped its rows. Every row
        // claims 1000 bytes, yet the expected total is 0: nothing was removed, so nothing is
        // counted.
        for (const auto& path : foreign) insert_row(path, "2026-01-02T00:00:00+00:00", 1000);
        at(kMoveTime + seconds(1));
        EXPECT_EQ(command.run(), 0u) << command.name;
        EXPECT_TRUE(rows().empty()) << command.name;
        EXPECT_EQ(read_all(home / "Documents/keep.txt"), "keep");
        EXPECT_EQ(read_all(home / "work/x"), "x");
        // One of the paths leads from the vault folder up to vault.db, so a purge that followed it
        // would delete its own database.
        EXPECT_TRUE(fs::exists(vault::db_path()));
    }
    // A real entry named through a link to the vault folder is still a vault entry.
    write_file(vault::vault_dir() / "sub/inner", "inner");
    // As text, this path lies outside the vault, but alias links to the vault folder, so it
    // resolves to the direct child "sub". Comparing strings alone would drop the row and leave the
    // folder behind.
    insert_row((home / "alias/sub").string(), "2026-01-02T00:00:00+00:00", 5);
    EXPECT_EQ(purge_everything(), 5u);
    EXPECT_FALSE(fs::exists(vault::vault_dir() / "sub"));
}

TEST_F(VaultManage, BusyDatabaseFailsWithTheStatementsText) {
    write_file(home / "Downloads/a", "a");
    auto a = move(home / "Downloads/a");
    // The trigger aborts every DELETE on the table while reads and inserts still work. Commands
    // therefore get as far as removing the row and fail there with the trigger's text.
    exec_sql("CREATE TRIGGER keep BEFORE DELETE ON vault_items BEGIN SELECT RAISE(ABORT, 'locked'); END");
    // The file is moved back before its row is deleted, so this failure costs only a stale row,
    // not the file.
    EXPECT_EQ(error_of(vault::restore_from_vault(a.id)),
              std::optional<std::string>("Failed to remove vault record: locked"));
    // The item is back in its place; the stale row no longer reaches an entry.
    EXPECT_EQ(read_all(home / "Downloads/a"), "a");
    EXPECT_EQ(error_of(vault::restore_from_vault(a.id)), std::optional<std::string>("Vault file no longer exists"));
    write_file(home / "Downloads/b", "b");
    auto b = move(home / "Downloads/b", 0);
    at(kMoveTime + seconds(1));
    // The same row serves all three calls, since none of them can delete it. Each puts its own
    // prefix before the database's text.
    EXPECT_EQ(vault::purge_expired().error(), "Failed to delete expired: locked");
    EXPECT_EQ(vault::purge_all().error(), "Failed to clear vault: locked");
    EXPECT_EQ(vault::delete_permanently(b.id).error(), "Failed to remove record: locked");
}

// A database that another process holds locked is waited for 5 s in all per command, not
// 5 s per statement: every vault command gives up once its one account is used up. The
// waiting is counted, not slept.
TEST_F(VaultManage, ALockedDatabaseIsWaitedForFiveSecondsInAllPerCommand) {
    write_file(home / "Downloads/a", "a");
    auto a = move(home / "Downloads/a");
    write_file(home / "Downloads/b", "b");
    int waited = 0;
    // Replaces the sleep between retries with a counter, so the test adds up the requested
    // milliseconds without waiting for them.
    platform::sql::ScopedBusySleep counted([&](int ms) { waited += ms; });
    auto locker = std::get<platform::sql::Database>(platform::sql::Database::open(vault::db_path().string()));
    // SQLite locks apply between connections, so a second one in the same process is enough. The
    // lock is exclusive because listing, which only reads, has to be blocked too.
    ASSERT_FALSE(locker.exec("BEGIN EXCLUSIVE"));
    const std::pair<const char*, std::function<bool()>> commands[] = {
        {"list", [] { return vault::list_vault().ok(); }},
        {"purge", [] { return vault::purge_expired().ok(); }},
        {"purge all", [] { return vault::purge_all().ok(); }},
        {"restore", [&] { return vault::restore_from_vault(a.id).ok(); }},
        {"delete", [&] { return vault::delete_permanently(a.id).ok(); }},
        {"move", [&] { return vault::move_to_vault((home / "Downloads/b").string(), 14, "Downloads").ok(); }},
    };
    for (const auto& [name, run] : commands) {
        waited = 0;
        EXPECT_FALSE(run()) << name;
        // An exact match rules out both giving up early and starting a new wait for each
        // statement, which would add up to more.
        EXPECT_EQ(waited, platform::sql::kBusyTimeoutMs) << name;
    }
    ASSERT_FALSE(locker.exec("COMMIT"));
    // The failed move left b where it was and added no row; the single row below is a's, untouched
    // by the failed restore and delete.
    EXPECT_EQ(read_all(home / "Downloads/b"), "b");
    EXPECT_EQ(rows().size(), 1u);
}

}  // namespace
