// Files that change while they are copied. A time that cannot tell two saves apart proves
// nothing: on a file system that keeps whole seconds, a save in the same second as the copy
// is told by the content, never removed. A file that changes during a copy (shorter, longer,
// rewritten) never passes for copied: the archive fails and names it, a restore keeps the
// entry.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "archive/volumes.h"
#include "platform/file_ops.h"
#include "vault_test_fixture.h"

namespace {

using namespace vault_fixture;

// Waits for the start of the next whole second, so that what follows within a few
// milliseconds falls into one second of the file system's clock.
void at_a_new_second() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto next = std::chrono::duration_cast<std::chrono::seconds>(now) + std::chrono::seconds(1);
    std::this_thread::sleep_for(next - now + std::chrono::milliseconds(5));
}

// A move from an ext2 file system made with 128-byte inodes, whose times hold whole
// seconds, into the vault on another device: a file saved again with the same length in
// the same second after it was copied stays in place with its new content.
TEST(CoarseTimes, ASaveInTheSameSecondAsTheCopyStaysInPlace) {
    if (!running_as_root()) GTEST_SKIP() << "mounting an ext2 image on a loop device needs root; CI runs as root";
    TempDir dir;
    const fs::path image = dir / "ext2.img", mnt = dir / "ext2";
    fs::create_directories(mnt);
    if (std::system(
            ("truncate -s 8M '" + image.string() + "' && mkfs.ext2 -q -I 128 '" + image.string() + "' 2>/dev/null")
                .c_str()) != 0)
        GTEST_SKIP() << "mkfs.ext2 could not make an image here";
    const fs::path home = dir / "home";
    fs::create_directories(home);
    const bool ran = in_own_mounts([&] {
        ChildChecks c;
        // No loop device here: the test is not run (in_own_mounts tells by the status).
        if (std::system(("mount -o loop '" + image.string() + "' '" + mnt.string() + "'").c_str()) != 0) ::_exit(77);
        ScopedEnv env("HOME", home.string());
        if (vault::init_vault().ok() == false) return std::vector<std::string>{"init_vault failed"};
        struct Case {
            const char* what;
            fs::path item;
            fs::path saved;  // the file saved again
            std::string reply_head;
        } cases[] = {
            {"a folder", mnt / "proj", mnt / "proj/a.txt",
             "Moved " + (mnt / "proj").string() + " to the vault only in part"},
            {"a file", mnt / "note.txt", mnt / "note.txt",
             "Failed to copy to vault: " + (mnt / "note.txt").string() + " changed while it was copied"},
        };
        for (const auto& k : cases) {
            at_a_new_second();
            write_file(k.saved, "version one");
            if (k.item != k.saved) write_file(k.item / "b.txt", "b");
            vault::set_move_step_hook([&, done = false](const char* step) mutable {
                if (done || std::string(step) != "copied") return;
                done = true;
                write_file(k.saved, "version two");  // the same length, the same second
            });
            auto r = vault::move_to_vault(k.item.string(), 14, "Downloads");
            vault::set_move_step_hook(nullptr);
            const std::string reply = r.ok() ? "moved" : r.error();
            c.check(reply.rfind(k.reply_head, 0) == 0, std::string(k.what) + ": " + reply);
            c.equal(read_all(k.saved), "version two", std::string(k.what) + ": the new save in its place");
        }
        // Nothing of the old version stands for the new one in the vault.
        const auto listed = vault::list_vault();
        for (const auto& row : listed.ok() ? listed.value() : std::vector<vault::VaultItem>{})
            c.check(!fs::exists(fs::path(row.vault_path) / "a.txt"), "the old a.txt is not in the vault");
        return c.failures;
    });
    if (!ran) GTEST_SKIP() << "no loop device could be mounted here; CI mounts one as root";
}

// The file of 20 MiB saved again as 3 MiB of other bytes, longer, or with the same length,
// just as its copy opened it.
enum class Change { Shorter, Longer, Rewritten };

void change(const fs::path& file, Change how) {
    switch (how) {
        case Change::Shorter: write_file(file, std::string(3 << 20, 'n')); break;
        case Change::Longer: write_file(file, std::string((20 << 20) + 7, 'n')); break;
        case Change::Rewritten: write_file(file, std::string(20 << 20, 'n')); break;
    }
}

// Runs `command` with the copy hook changing `file` once its copy at `copy` has been opened
// and holds nothing yet.
template <class Command>
auto while_copied(const fs::path& file, const fs::path& copy, Change how, Command command) {
    platform::set_copy_hook([&, done = false]() mutable {
        std::error_code ec;
        if (done || !fs::is_regular_file(copy, ec) || fs::file_size(copy, ec) != 0) return;
        done = true;
        change(file, how);
    });
    auto result = command();
    platform::set_copy_hook(nullptr);
    return result;
}

class ChangedWhileCopied : public ::testing::TestWithParam<Change> {};

TEST_P(ChangedWhileCopied, FailsTheArchiveNamingTheFileAndKeepsNoCopy) {
    TempDir dir;
    const fs::path big = dir / "Developer/app/assets/big.bin";
    write_file(dir / "Developer/app/package.json", "{}");
    write_file(big, std::string(20 << 20, 'o'));
    fs::create_directories(dir / "vol");
    auto r = while_copied(big, platform::partial_path(dir / "vol/app") / "assets/big.bin", GetParam(), [&] {
        return archive::archive_project((dir / "Developer/app").string(), (dir / "vol").string());
    });
    EXPECT_EQ(error_of(r), std::optional<std::string>("copy failed: " + big.string() + " changed while it was copied"));
    EXPECT_TRUE(fs::is_empty(dir / "vol"));
    EXPECT_EQ(read_all(dir / "Developer/app/package.json"), "{}");
    EXPECT_EQ(read_all(big).front(), 'n');  // the source is the user's, as saved
}

// A restore that copies an entry back to another device: the entry and its row stay, and
// nothing of the copy is left beside the place.
TEST_P(ChangedWhileCopied, FailsARestoreCopyAndKeepsTheEntry) {
    TempDir home;
    ScopedEnv env("HOME", home.path().string());
    OtherVolume other;
    if (!other.usable_against(home.path())) GTEST_SKIP() << "/dev/shm is not another device here";
    ASSERT_EQ(error_of(vault::init_vault()), std::nullopt);
    write_file(home / "Downloads/big.bin", std::string(20 << 20, 'o'));
    const auto item = vault::move_to_vault((home / "Downloads/big.bin").string(), 14, "Downloads").value();
    vault_fixture::exec_sql(home.path(), "UPDATE vault_items SET original_path = '" + (other / "big.bin").string() +
                                             "' WHERE id = " + std::to_string(item.id));
    auto r = while_copied(item.vault_path, platform::partial_path(other / "big.bin"), GetParam(),
                          [&] { return vault::restore_from_vault(item.id); });
    EXPECT_EQ(error_of(r), std::optional<std::string>("Failed to restore: copy failed: " + item.vault_path +
                                                      " changed while it was copied"));
    EXPECT_FALSE(fs::exists(other / "big.bin"));
    EXPECT_FALSE(fs::exists(platform::partial_path(other / "big.bin")));
    EXPECT_EQ(vault_fixture::rows().size(), 1u);
    EXPECT_TRUE(fs::exists(item.vault_path));
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedWhileCopied,
                         ::testing::Values(Change::Shorter, Change::Longer, Change::Rewritten),
                         [](const ::testing::TestParamInfo<Change>& p) {
                             return p.param == Change::Shorter  ? "Shorter"
                                    : p.param == Change::Longer ? "Longer"
                                                                : "Rewritten";
                         });

}  // namespace
