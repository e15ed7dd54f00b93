// Moving items into the vault: names, sizes, refusals and every failure path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "lib/commands.h"
#include "platform/clock.h"
#include "platform/sqlite.h"
#include "test_support.h"
#include "vault_test_fixture.h"
#include "vault/manage.h"
#include "vault/move.h"
#include "vault/path_parts.h"
#include "vault/store.h"

namespace {

using namespace vault_fixture;

// These tests move files, folders, links and pipes into the vault and check the reply, the row,
// the entry on disk and what is left at the source. Some go through the command and compare its
// JSON text, others call the vault directly and read the returned item. The base fixture does not
// set up the vault, so each test calls init itself, except those that check a move without it. The
// later fixture takes its sources from another device, where a move has to copy and then remove.
// The failure tests share one rule: the source keeps its content and the vault gains no entry.
class VaultMove : public VaultHomeTest {};

TEST_F(VaultMove, TheExampleMoveOfAFile) {
    init();
    write_file(home / "Downloads/report.pdf", "twelve bytes");
    auto reply = move(home / "Downloads/report.pdf");
    ASSERT_TRUE(reply.ok) << reply.json;
    const std::string entry = (vault() / "20260115_093000_report.pdf").string();
    // "twelve bytes" is 12 bytes long, and 14 days after 15 January is 29 January. The whole text
    // is compared below, so an added, missing or differently formatted field fails the test too.
    platform::Json expected = {{"id", 1},
                               {"original_path", (home / "Downloads/report.pdf").string()},
                               {"vault_path", entry},
                               {"name", "report.pdf"},
                               {"size_bytes", 12},
                               {"moved_at", "2026-01-15T09:30:00+00:00"},
                               {"expires_at", "2026-01-29T09:30:00+00:00"},
                               {"category", "Downloads"}};
    EXPECT_EQ(reply.json, platform::dump(expected));
    EXPECT_FALSE(fs::exists(home / "Downloads/report.pdf"));
    EXPECT_EQ(read_all(entry), "twelve bytes");
    // The list shows exactly what the move answered.
    auto list = lib::handle_request({"vault_list", platform::Json::object()});
    EXPECT_EQ(list.json, "[" + reply.json + "]");
}

TEST_F(VaultMove, FolderSizeIsMeasuredBeforeTheMoveAndLinksInsideAreNotFollowed) {
    init();
    make_sparse(home / "Downloads/pack/a.bin", 1000);
    make_sparse(home / "Downloads/pack/deep/b.bin", 24);
    // If the link were followed, this file would add 1048576 bytes to the 1000 + 24 = 1024
    // expected below.
    make_sparse(home / "elsewhere/huge.bin", 1 << 20);
    fs::create_directory_symlink(home / "elsewhere", home / "Downloads/pack/link");
    auto item = vault::move_to_vault((home / "Downloads/pack").string(), 7, "Downloads").value();
    EXPECT_EQ(item.size_bytes, 1024u);
    // The link arrives in the vault still a link, not as a copy of the folder it leads to.
    EXPECT_TRUE(fs::is_symlink(vault() / "20260115_093000_pack/link"));
    EXPECT_TRUE(fs::exists(home / "elsewhere/huge.bin"));
}

TEST_F(VaultMove, SameNameInTheSameSecondNeverCollides) {
    init();
    write_file(home / "Downloads/one/a.txt", "first");
    write_file(home / "Downloads/two/a.txt", "second");
    write_file(home / "Downloads/three/a.txt", "third");
    auto first = vault::move_to_vault((home / "Downloads/one/a.txt").string(), 14, "Downloads").value();
    auto second = vault::move_to_vault((home / "Downloads/two/a.txt").string(), 14, "Downloads").value();
    EXPECT_EQ(first.vault_path, (vault() / "20260115_093000_a.txt").string());
    // The counter starts at 2 and stands between the stamp and the name, so the name and its
    // extension stay whole at the end.
    EXPECT_EQ(second.vault_path, (vault() / "20260115_093000-2_a.txt").string());
    EXPECT_EQ(read_all(first.vault_path), "first");
    EXPECT_EQ(read_all(second.vault_path), "second");
    // A row still names the first entry after its file went missing: its name stays taken.
    fs::remove(first.vault_path);
    auto third = vault::move_to_vault((home / "Downloads/three/a.txt").string(), 14, "Downloads").value();
    EXPECT_EQ(third.vault_path, (vault() / "20260115_093000-3_a.txt").string());
    // Every entry goes back to its own place.
    ASSERT_EQ(error_of(vault::restore_from_vault(second.id)), std::nullopt);
    ASSERT_EQ(error_of(vault::restore_from_vault(third.id)), std::nullopt);
    EXPECT_EQ(read_all(home / "Downloads/two/a.txt"), "second");
    EXPECT_EQ(read_all(home / "Downloads/three/a.txt"), "third");
}

// A trailing "/" or "/." does not count as a component, so "/Users/ann/proj/." still ends in
// "proj". The root, the empty path and a path ending in ".." have no name, and then the parent is
// empty as well. "a" also has an empty parent but does have a name, so callers must look at the
// name to tell the cases apart.
TEST(VaultPaths, LastComponentAndParent) {
    struct Case {
        const char* path;
        const char* parent;
        std::optional<std::string> name;
    } cases[] = {
        {"/Users/ann/Downloads/a.zip", "/Users/ann/Downloads", "a.zip"},
        {"/Users/ann/proj/", "/Users/ann", "proj"},
        {"/Users/ann/proj/.", "/Users/ann", "proj"},
        {"/a", "/", "a"},
        {"a", "", "a"},
        {"/", "", std::nullopt},
        {"", "", std::nullopt},
        {"/Users/ann/..", "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parts = vault::split_last(c.path);
        EXPECT_EQ(parts.parent, c.parent) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
    }
    // An empty name still gets the separator, and a folder that already ends in "/" gets no second
    // one.
    EXPECT_EQ(vault::join("/Volumes/Backup", ""), "/Volumes/Backup/");
    EXPECT_EQ(vault::join("/Volumes/Backup/", "proj"), "/Volumes/Backup/proj");
}

TEST_F(VaultMove, ALinkToAFolderMovesTheLinkAndCountsWhatItPointsTo) {
    init();
    make_sparse(home / "Projects/big/data.bin", 10);
    fs::create_directories(home / "Desktop");
    fs::create_directory_symlink(home / "Projects/big", home / "Desktop/shortcut");
    auto item = vault::move_to_vault((home / "Desktop/shortcut").string(), 14, "Desktop").value();
    // The size is that of the 10-byte file behind the link, although only the link moves. Links
    // found inside a moved folder, in contrast, add nothing from their targets.
    EXPECT_EQ(item.size_bytes, 10u);
    EXPECT_TRUE(fs::is_symlink(item.vault_path));
    // Asks for the status of the link itself; a plain exists would follow it to the folder.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / "Desktop/shortcut")));
    EXPECT_TRUE(fs::exists(home / "Projects/big/data.bin"));
}

TEST_F(VaultMove, ANamedPipeMovesByRenameWithoutBeingOpened) {
    init();
    fs::create_directories(home / "Downloads");
    // Opening a pipe for reading normally blocks until a writer comes, so a move that opened this
    // one would hang the test.
    ASSERT_EQ(::mkfifo((home / "Downloads/pipe").c_str(), 0644), 0);
    auto item = vault::move_to_vault((home / "Downloads/pipe").string(), 14, "Downloads").value();
    EXPECT_EQ(item.size_bytes, 0u);
    EXPECT_TRUE(fs::is_fifo(item.vault_path));
}

TEST_F(VaultMove, HugeRetentionKeepsAFourDigitYear) {
    init();
    write_file(home / "Downloads/x", "x");
    // The largest 32-bit count of days, over eleven million years, would leave the four-digit
    // years, so the expiry stops at the last nanosecond of 9999.
    auto reply = move(home / "Downloads/x", 4294967295u);
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(platform::Json::parse(reply.json)["expires_at"], "9999-12-31T23:59:59.999999999+00:00");
}

// The vault is not set up here, so the data folder could only come from the move itself. A link
// whose target is gone counts as missing, although the link exists.
TEST_F(VaultMove, MissingSourceTouchesNothing) {
    fs::create_directories(home / "Downloads");
    fs::create_symlink(home / "Downloads/gone", home / "Downloads/dangling");
    for (const auto& p : {home / "Downloads/nothing", home / "Downloads/dangling"}) {
        auto reply = move(p);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.json, platform::dump("Source path does not exist: " + p.string()));
    }
    EXPECT_FALSE(fs::exists(home / ".veltrane"));  // not even the database was opened
}

// Without init there is no table, and the error is that of the insert. The file must still be in
// its place and the vault empty afterwards.
TEST_F(VaultMove, BeforeInitVaultNothingMoves) {
    write_file(home / "Downloads/keep.txt", "safe");
    auto reply = move(home / "Downloads/keep.txt");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, platform::dump("Failed to insert vault record: no such table: vault_items"));
    EXPECT_EQ(read_all(home / "Downloads/keep.txt"), "safe");
    EXPECT_TRUE(vault_entries(home.path()).empty());
}

TEST_F(VaultMove, VaultFolderThatCannotBeMade) {
    fs::create_directories(home / ".veltrane");
    // A plain file where the vault folder belongs makes creating that folder fail.
    write_file(home / ".veltrane/vault", "a file in the way");
    write_file(home / "Downloads/keep.txt", "safe");
    auto reply = move(home / "Downloads/keep.txt");
    EXPECT_FALSE(reply.ok);
    // Only the start of the message is fixed; what follows it depends on the cause.
    EXPECT_EQ(reply.json.rfind("\"Failed to create vault subdir: ", 0), 0u) << reply.json;
    EXPECT_EQ(read_all(home / "Downloads/keep.txt"), "safe");
}

TEST_F(VaultMove, AFailedInsertPutsTheItemBack) {
    init();
    // The trigger makes each insert fail with its own text, which must then appear in the reply.
    // It needs the table, so init has to run first.
    exec_sql(home.path(),
             "CREATE TRIGGER refuse BEFORE INSERT ON vault_items BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    write_file(home / "Downloads/keep.txt", "safe");
    write_file(home / "Downloads/folder/inner.txt", "inner");
    // Both a file and a folder are tried, since both have to come back from the vault, the folder
    // with its content.
    for (const char* item : {"Downloads/keep.txt", "Downloads/folder"}) {
        auto reply = move(home / item);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.json, platform::dump("Failed to insert vault record: disk says no"));
    }
    EXPECT_EQ(read_all(home / "Downloads/keep.txt"), "safe");
    EXPECT_EQ(read_all(home / "Downloads/folder/inner.txt"), "inner");
    EXPECT_TRUE(vault_entries(home.path()).empty());
}

TEST_F(VaultMove, RefusedPathsChangeNothing) {
    init();
    write_file(home / "Downloads/loose.txt", "x");
    write_file(home / "Library/Caches/c/f", "x");
    write_file(home / "Downloads/sub/f", "x");
    write_file(home / "Downloads/existing-entry", "x");
    // One item moves first, so that the list below can hold the path of a real entry. It is also
    // the single row and the single entry counted after the refusals.
    auto entry = vault::move_to_vault((home / "Downloads/existing-entry").string(), 14, "Downloads").value();
    // A scan folder reached through a link is the same folder.
    fs::create_directories(home / "real-movies");
    fs::create_directory_symlink(home / "real-movies", home / "Movies");
    // The list covers the folders that hold the vault, the vault's own files, and scan folders in
    // several spellings. "real-movies" is on it because Movies leads there, so both names mean the
    // same protected folder.
    const std::vector<fs::path> refused = {
        "/",
        home.path(),
        home.path().parent_path(),
        home / ".veltrane",
        home / ".veltrane/vault",
        home / ".veltrane/vault.db",
        entry.vault_path,
        home / "Downloads",
        home / "Downloads/",
        home / "Downloads/.",
        home / "Downloads/sub/..",
        home / "Library/Caches",
        home / "Movies",
        home / "real-movies",
        home / "Library/../Downloads",
    };
    for (const auto& p : refused) {
        auto reply = move(p);
        EXPECT_FALSE(reply.ok) << p;
        // The reply quotes each path as given, with its "/", "." or ".." still in it.
        EXPECT_EQ(reply.json, platform::dump("Cannot move " + p.string() + " to the vault: it is a protected folder"));
    }
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(vault_entries(home.path()).size(), 1u);
    EXPECT_TRUE(fs::exists(home / "Downloads/loose.txt"));
    EXPECT_TRUE(fs::exists(home / "Library/Caches/c/f"));
    // What lies inside a scan folder, and a link to one, move as usual.
    EXPECT_TRUE(move(home / "Library/Caches/c").ok);
    fs::create_directories(home / "Desktop");
    fs::create_directory_symlink(home / "Downloads", home / "Desktop/to-downloads");
    // Here the link is only a pointer to Downloads, so it moves alone and the folder stays with
    // its content. Movies above is refused because the link itself stands in a scan folder's
    // place.
    EXPECT_TRUE(move(home / "Desktop/to-downloads").ok);
    EXPECT_TRUE(fs::exists(home / "Downloads/loose.txt"));
}

// Runs its tests with sources on another device. A rename cannot cross devices, so these moves
// take the copying path, which the tests above, working inside one home folder, do not reach.
class VaultMoveAcrossVolumes : public VaultMove {
protected:
    OtherVolume other;
    void SetUp() override {
        // Without a second device a plain rename would do and the tests would prove nothing, so
        // they are skipped. A skip in SetUp returns at once and the test body does not run.
        if (!other.usable_against(home.path())) GTEST_SKIP() << "/dev/shm is not another device here";
        init();
    }
};

TEST_F(VaultMoveAcrossVolumes, FileAndFolderAreCopiedThenRemoved) {
    write_file(other / "file.txt", "across");
    write_file(other / "folder/sub/inner.txt", "inner");
    ::chmod((other / "file.txt").c_str(), 0640);
    auto file = vault::move_to_vault((other / "file.txt").string(), 14, "Downloads").value();
    auto folder = vault::move_to_vault((other / "folder").string(), 14, "Downloads").value();
    EXPECT_FALSE(fs::exists(other / "file.txt"));
    EXPECT_FALSE(fs::exists(other / "folder"));
    EXPECT_EQ(read_all(file.vault_path), "across");
    // The copy must carry the mode 0640 set above, not the default of a newly made file.
    EXPECT_EQ(fs::status(file.vault_path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(read_all(fs::path(folder.vault_path) / "sub/inner.txt"), "inner");
    // The size counts the 5 bytes of "inner" in the nested file; the folders themselves add
    // nothing.
    EXPECT_EQ(folder.size_bytes, 5u);
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(VaultMoveAcrossVolumes, FailedCopyLeavesTheSourceAndNoTraceInTheVault) {
    write_file(other / "folder/a.txt", "a");
    // A pipe cannot be copied, so it makes the folder's copy fail. The ordinary file beside it may
    // have been copied by then, and that part must be cleared away too.
    ASSERT_EQ(::mkfifo((other / "folder/zz-pipe").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((other / "lone-pipe").c_str(), 0644), 0);
    auto folder = move(other / "folder");
    EXPECT_EQ(folder.json, platform::dump("copy failed: Invalid argument"));
    // A single item fails with a different message from a folder, though the cause is the same.
    auto pipe = move(other / "lone-pipe");
    EXPECT_EQ(pipe.json, platform::dump("Failed to copy to vault: Invalid argument"));
    EXPECT_EQ(read_all(other / "folder/a.txt"), "a");
    EXPECT_TRUE(fs::is_fifo(other / "lone-pipe"));
    EXPECT_TRUE(vault_entries(home.path()).empty());
    EXPECT_TRUE(rows().empty());
}

TEST_F(VaultMoveAcrossVolumes, FailedInsertRemovesTheCopyAndKeepsTheSource) {
    // The table the trigger is attached to exists already, because SetUp ran init.
    exec_sql(home.path(),
             "CREATE TRIGGER refuse BEFORE INSERT ON vault_items BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    write_file(other / "file.txt", "keep");
    write_file(other / "folder/inner.txt", "keep too");
    // The copy is complete when the insert fails, so the source may not be removed before the row
    // is in. Otherwise removing the copy would lose the only one left.
    for (const char* item : {"file.txt", "folder"}) {
        auto reply = move(other / item);
        EXPECT_EQ(reply.json, platform::dump("Failed to insert vault record: disk says no"));
    }
    EXPECT_EQ(read_all(other / "file.txt"), "keep");
    EXPECT_EQ(read_all(other / "folder/inner.txt"), "keep too");
    EXPECT_TRUE(vault_entries(home.path()).empty());
}

}  // namespace
