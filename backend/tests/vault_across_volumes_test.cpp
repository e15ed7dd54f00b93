// Moves and restores between two devices (/tmp and /dev/shm): what changes during a move
// stays in place, and a restore copies back without ever replacing anything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "vault/folder_tools.h"
#include "vault_test_fixture.h"

namespace {

using namespace vault_fixture;

void append(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::app | std::ios::binary);
    out << text;
}

// The source on `other` and the vault under the home folder lie on different devices, where a
// rename cannot work. A move therefore has to copy first and remove the source afterwards, and
// these tests act in the gap between the two.
class AcrossVolumes : public VaultHomeTest {
protected:
    OtherVolume other;
    void SetUp() override {
        // Skipping here also keeps the test body from running, so no test sees a vault that was
        // not set up. TearDown still runs.
        if (!other.usable_against(home.path())) GTEST_SKIP() << "/dev/shm is not another device here";
        init();
    }
    // The hook outlives the test unless it is cleared, and the changes it holds refer to local
    // variables of the test body.
    void TearDown() override { vault::set_move_step_hook(nullptr); }
    // Runs `change` once, when the move reaches `step`.
    void at_step(const std::string& step, std::function<void()> change) {
        // `done` is kept inside the lambda, hence `mutable`. It is set before the change runs, so
        // a step reached again cannot repeat the change.
        vault::set_move_step_hook([step, change, done = false](const char* now) mutable {
            if (!done && step == now) {
                done = true;
                change();
            }
        });
    }
};

TEST_F(AcrossVolumes, WhatChangesOrAppearsDuringTheCopyStaysInPlace) {
    const fs::path proj = other / "proj";
    write_file(proj / "a.txt", "a");
    write_file(proj / "keep.txt", "keep");
    write_file(proj / "sub/s.txt", "s");
    write_file(proj / "h1", "hard");
    fs::create_hard_link(proj / "h1", proj / "h2");  // removing one name changes the other's ctime
    fs::create_directories(proj / "empty");
    // At this step the copy exists but the source has not been removed. One copied file grows, and
    // two files appear that the copy never saw.
    at_step("copied", [&] {
        append(proj / "a.txt", "more");
        write_file(proj / "new.txt", "new");
        write_file(proj / "sub/new2.txt", "new2");
    });
    auto reply = move(proj);
    // A partial move is reported as a failure, even though part of the folder is now in the vault
    // and has a row there.
    ASSERT_FALSE(reply.ok);
    // The error reply is a JSON string, so it is parsed to get plain text in which paths can be
    // searched.
    const std::string text = platform::Json::parse(reply.json);
    EXPECT_EQ(
        text.rfind(
            "Moved " + proj.string() + " to the vault only in part: what changed during the move stayed in place: ", 0),
        0u)
        << text;
    for (const char* rel : {"a.txt", "new.txt", "sub/new2.txt"})
        EXPECT_NE(text.find((proj / rel).string()), std::string::npos) << rel;
    // The list names the new file inside `sub`, not the folder that had to stay because of it. The
    // comma tells the folder as a list item from the longer path of the file.
    EXPECT_EQ(text.find((proj / "sub").string() + ","), std::string::npos) << text;

    // The source keeps exactly what changed or appeared; the rest left it.
    EXPECT_EQ(read_all(proj / "a.txt"), "amore");
    EXPECT_EQ(read_all(proj / "new.txt"), "new");
    EXPECT_EQ(read_all(proj / "sub/new2.txt"), "new2");
    for (const char* gone : {"keep.txt", "sub/s.txt", "h1", "h2", "empty"})
        EXPECT_FALSE(fs::exists(proj / gone)) << gone;

    // The vault holds what left, and its row says how much that is.
    auto list = rows();
    ASSERT_EQ(list.size(), 1u);
    const fs::path entry = list[0].vault_path;
    EXPECT_EQ(read_all(entry / "keep.txt"), "keep");
    EXPECT_EQ(read_all(entry / "sub/s.txt"), "s");
    EXPECT_EQ(read_all(entry / "h1"), "hard");
    EXPECT_EQ(read_all(entry / "h2"), "hard");
    // The copy of a.txt was taken before the append, so it is dropped from the vault and the
    // source remains the only one.
    EXPECT_FALSE(fs::exists(entry / "a.txt"));
    EXPECT_EQ(list[0].size_bytes, vault::dir_size_simple(entry));
    // keep.txt has 4 bytes, s.txt 1, and the hard-linked names count 4 each: 4 + 1 + 4 + 4 = 13.
    // The row must not include a.txt, which stayed behind.
    EXPECT_EQ(list[0].size_bytes, 13u);
}

TEST_F(AcrossVolumes, AFolderThatDoesNotChangeLeavesWhole) {
    write_file(other / "proj/a/b/c.txt", "c");
    fs::create_hard_link(other / "proj/a/b/c.txt", other / "proj/c-again");
    auto reply = move(other / "proj");
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_FALSE(fs::exists(other / "proj"));
    // The single byte of c.txt is counted once under each of its two names.
    EXPECT_EQ(platform::Json::parse(reply.json)["size_bytes"], 2);
}

// With a single file there is no unchanged rest to move. Unlike the folder case, the whole move
// fails and leaves neither a row nor an entry in the vault.
TEST_F(AcrossVolumes, AFileAppendedToDuringItsCopyIsNotMovedAtAll) {
    write_file(other / "log.txt", "data");
    at_step("copied", [&] { append(other / "log.txt", "MORE"); });
    auto reply = move(other / "log.txt");
    EXPECT_EQ(reply.json, platform::dump("Failed to copy to vault: " + (other / "log.txt").string() +
                                         " changed while it was copied; it stays in place"));
    EXPECT_EQ(read_all(other / "log.txt"), "dataMORE");
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(vault_entries(home.path()).empty());
}

TEST_F(AcrossVolumes, RestoreCopiesBackFileFolderAndLink) {
    write_file(other / "file.txt", "across");
    ::chmod((other / "file.txt").c_str(), 0640);
    write_file(other / "deep/er/folder/x/y.txt", "y");
    write_file(other / "deep/er/folder/z.txt", "z");
    auto file = moved(other / "file.txt");
    auto folder = moved(other / "deep/er/folder");
    fs::remove_all(other / "deep");  // restore makes the parents again
    // A link entry (moved on its own volume) whose original place is on the other one.
    write_file(home / "somewhere", "target");
    fs::create_directories(home / "Desktop");
    fs::create_symlink("../somewhere", home / "Desktop/link");
    auto link = moved(home / "Desktop/link");
    // The link was moved within the home volume, so the row is edited to point at the other
    // device; this makes its restore copy instead of rename.
    exec_sql(home.path(), "UPDATE vault_items SET original_path = '" + (other / "link").string() +
                              "' WHERE id = " + std::to_string(link.id));

    for (const auto& item : {file, folder, link}) ASSERT_EQ(error_of(vault::restore_from_vault(item.id)), std::nullopt);
    EXPECT_EQ(read_all(other / "file.txt"), "across");
    // 0640 is read and write for the owner and read for the group, so the mode has to survive both
    // the move and the restore.
    EXPECT_EQ(fs::status(other / "file.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(read_all(other / "deep/er/folder/x/y.txt"), "y");
    EXPECT_EQ(read_all(other / "deep/er/folder/z.txt"), "z");
    // The link comes back as a link with its relative text unchanged; it is not followed, and its
    // target is not copied.
    EXPECT_EQ(fs::read_symlink(other / "link"), "../somewhere");
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(vault_entries(home.path()).empty());
}

TEST_F(AcrossVolumes, AFailedRestoreCopyLeavesEntryAndRowAndTakesBackWhatItMade) {
    write_file(other / "gone/parent/folder/a.txt", "a");
    write_file(other / "taken.txt", "old");
    auto folder = moved(other / "gone/parent/folder");
    auto taken = moved(other / "taken.txt");
    // With the parents gone, the restore has to make gone/parent itself, which gives it something
    // to take back when the copy fails.
    fs::remove_all(other / "gone");
    // A newer file now occupies the place, so restoring the old one would have to replace it.
    write_file(other / "taken.txt", "new");
    // A named pipe cannot be copied: the copy fails halfway.
    ASSERT_EQ(::mkfifo((fs::path(folder.vault_path) / "zz-pipe").c_str(), 0644), 0);

    EXPECT_EQ(error_of(vault::restore_from_vault(folder.id)),
              std::optional<std::string>("Failed to restore: copy failed: Invalid argument"));
    EXPECT_FALSE(fs::exists(other / "gone"));  // neither the partial copy nor the parents it made
    EXPECT_EQ(
        error_of(vault::restore_from_vault(taken.id)),
        std::optional<std::string>("Cannot restore: something already exists at " + (other / "taken.txt").string()));
    EXPECT_EQ(read_all(other / "taken.txt"), "new");
    // The entries must survive both failures untouched, since after the moves they are the only
    // copies of the old contents.
    EXPECT_EQ(read_all(fs::path(folder.vault_path) / "a.txt"), "a");
    EXPECT_EQ(read_all(taken.vault_path), "old");
    EXPECT_EQ(rows().size(), 2u);
}

}  // namespace
