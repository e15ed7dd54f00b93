// A move across volumes whose source cannot be wholly removed: it says so, the vault holds
// only what left the source (nothing, and no row, when nothing did), so that source and
// vault never both hold one file, and a restore brings the item back whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "vault/folder_tools.h"
#include "vault_test_fixture.h"

namespace {

using namespace vault_fixture;

std::vector<std::string> files_below(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), root).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

class HalfMove : public VaultHomeTest {
protected:
    OtherVolume other;
    void SetUp() override {
        if (!other.usable_against(home.path())) GTEST_SKIP() << "/dev/shm is not another device here";
        init();
    }
};

// Run as the user nobody by core.unprivileged: a folder without write permission keeps
// its files, which root would remove all the same.
TEST_F(HalfMove, AReadOnlySubfolderStaysAndOnlyWhatLeftIsInTheVault) {
    if (running_as_root())
        GTEST_SKIP() << "root removes files from a read-only folder; runs as nobody in core.unprivileged";
    const fs::path proj = other / "proj";
    write_file(proj / "a.txt", "a");
    write_file(proj / "sub/b.txt", "b");
    write_file(proj / "locked/c.txt", "c");
    write_file(proj / "locked/d.txt", "d");
    ASSERT_EQ(::chmod((proj / "locked").c_str(), 0555), 0);

    auto reply = move(proj);
    const std::string text = platform::Json::parse(reply.json);
    const std::string head = "Failed to remove original dir: Permission denied; only part of " + proj.string() +
                             " moved to the vault, the rest stayed in place: ";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    for (const char* rel : {"locked/c.txt", "locked/d.txt"})
        EXPECT_NE(text.find((proj / rel).string(), head.size()), std::string::npos) << text;
    auto list = rows();
    ASSERT_EQ(list.size(), 1u);
    const fs::path entry = list[0].vault_path;
    EXPECT_EQ(files_below(entry), (std::vector<std::string>{"a.txt", "sub/b.txt"}));
    EXPECT_EQ(files_below(proj), (std::vector<std::string>{"locked/c.txt", "locked/d.txt"}));
    EXPECT_EQ(list[0].size_bytes, 2u);

    ASSERT_EQ(error_of(vault::restore_from_vault(list[0].id)), std::nullopt);
    EXPECT_EQ(files_below(proj), (std::vector<std::string>{"a.txt", "locked/c.txt", "locked/d.txt", "sub/b.txt"}));
    EXPECT_EQ(read_all(proj / "sub/b.txt"), "b");
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(vault_entries(home.path()).empty());
    ::chmod((proj / "locked").c_str(), 0755);
}

// Run as root, where a read-only mount refuses every removal; elsewhere the read-only
// folder above stands for it.
TEST_F(HalfMove, ASourceOnAReadOnlyVolumeLeavesNoCopyAndNoRow) {
    const fs::path ro = other / "ro";
    write_file(other / "rw/folder/a.txt", "a");
    write_file(other / "rw/folder/sub/b.txt", "b");
    write_file(other / "rw/file.txt", "file");
    fs::create_directories(ro);
    const fs::path vault_home = home.path();
    const bool ran = in_own_mounts([&] {
        ChildChecks c;
        if (::mount((other / "rw").c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return std::vector<std::string>{"cannot make a read-only mount"};
        struct Case {
            const char* item;
            const char* reply;
        } cases[] = {
            {"folder", "Failed to remove original dir: Read-only file system"},
            {"file.txt", "Failed to remove original file: Read-only file system"},
        };
        for (const auto& k : cases) {
            auto r = vault::move_to_vault((ro / k.item).string(), 14, "Downloads");
            c.equal(r.ok() ? "moved" : r.error(), k.reply, k.item);
            c.check(fs::exists(ro / k.item), std::string(k.item) + " is still in place");
        }
        c.check(vault::list_vault().value().empty(), "no row is left");
        c.check(vault_entries(vault_home).empty(), "no copy is left in the vault");
        return c.failures;
    });
    if (!ran) GTEST_SKIP() << "needs root for a read-only mount; CI runs it as root";
}

// A file that is copied but cannot be removed: an immutable file as root, one in a
// read-only folder otherwise.
TEST_F(HalfMove, AFileThatCannotBeRemovedLeavesNoCopyAndNoRow) {
    write_file(other / "stuck/file.txt", "stuck");
    std::optional<ScopedImmutable> immutable;
    std::string reply = "Failed to remove original file: Operation not permitted";
    if (running_as_root()) {
        immutable.emplace(other / "stuck/file.txt");
        if (!immutable->ok()) GTEST_SKIP() << "no immutable files on /dev/shm here";
    } else {
        ASSERT_EQ(::chmod((other / "stuck").c_str(), 0555), 0);
        reply = "Failed to remove original file: Permission denied";
    }
    EXPECT_EQ(move(other / "stuck/file.txt").json, platform::dump(reply));
    EXPECT_EQ(read_all(other / "stuck/file.txt"), "stuck");
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(vault_entries(home.path()).empty());
    ::chmod((other / "stuck").c_str(), 0755);
}

}  // namespace
