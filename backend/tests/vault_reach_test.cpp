// Every entry a row names stays in reach whatever else lies in the vault folder; the vault
// removes its own entries as their owner may, reports what it cannot remove, and never
// crosses into another file system, neither when it removes nor when it restores.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "vault/folder_tools.h"
#include "vault_test_fixture.h"

namespace {

using namespace vault_fixture;

platform::Json notices() {
    auto reply = lib::handle_request({"vault_notices", platform::Json::object()});
    EXPECT_TRUE(reply.ok) << reply.json;
    return platform::Json::parse(reply.json);
}

class VaultReach : public VaultHomeTest {
protected:
    void SetUp() override { init(); }
    std::uint64_t unrecorded() { return notices()["unrecorded"].get<std::uint64_t>(); }
};

// A file manager's stray file, an entry whose row was lost, a database deleted beside the
// entries: every row's entry is listed, restored and purged all the same, and what no row
// names stays untouched and is counted, with where it lies.
TEST_F(VaultReach, WhatNoRowNamesIsLeftAloneAndCountedWithoutBlockingAnything) {
    for (const char* name : {"a", "b", "c", "lost"}) write_file(home / "Downloads" / name, name);
    moved(home / "Downloads/a", 0);
    const auto b = moved(home / "Downloads/b");
    moved(home / "Downloads/c");
    const auto lost = moved(home / "Downloads/lost");
    write_file(vault() / ".directory", "[Desktop Entry]\n");
    exec_sql(home.path(), "DELETE FROM vault_items WHERE id = " + std::to_string(lost.id));

    EXPECT_EQ(rows().size(), 3u);
    auto n = notices();
    EXPECT_EQ(n["unrecorded"], 2);
    EXPECT_EQ(n["folder"], vault().string());
    EXPECT_EQ(lib::handle_request({"vault_restore", platform::Json{{"id", b.id}}}).json, "null");
    EXPECT_EQ(read_all(home / "Downloads/b"), "b");
    {
        platform::ScopedClock later(kMoveTime + std::chrono::seconds(1));
        EXPECT_EQ(lib::handle_request({"vault_purge", platform::Json::object()}).json, "1");  // a
    }
    EXPECT_EQ(lib::handle_request({"vault_purge_all", platform::Json::object()}).json, "1");  // c
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(vault_entries(home.path()),
              (std::vector<std::string>{".directory", fs::path(lost.vault_path).filename()}));
    EXPECT_EQ(unrecorded(), 2u);
    EXPECT_EQ(read_all(vault() / ".directory"), "[Desktop Entry]\n");

    // The database deleted: the list is empty as without a database, and every entry is
    // counted; nothing is created or removed.
    fs::remove(vault::db_path());
    EXPECT_EQ(lib::handle_request({"vault_list", platform::Json::object()}).json, "[]");
    EXPECT_EQ(unrecorded(), 2u);
    EXPECT_FALSE(fs::exists(vault::db_path()));
    EXPECT_EQ(vault_entries(home.path()).size(), 2u);
}

// Run as the user nobody by core.unprivileged: a read-only folder inside an entry (as Go's
// module cache makes them) is the user's own, made writable and removed.
TEST_F(VaultReach, ReadOnlyFoldersInsideEntriesAreRemovedAsTheirOwnerMay) {
    if (running_as_root())
        GTEST_SKIP() << "root removes files from a read-only folder anyway; runs as nobody in core.unprivileged";
    auto locked_item = [&](const std::string& name) {
        const fs::path item = home / "Downloads" / name;
        write_file(item / "pkg/mod/a.go", "package a");
        write_file(item / "pkg/mod/deeper/b.go", "package b");
        fs::create_directories(item / "pkg/mod/unreadable");
        ::chmod((item / "pkg/mod/deeper").c_str(), 0555);
        ::chmod((item / "pkg/mod/unreadable").c_str(), 0);
        ::chmod((item / "pkg/mod").c_str(), 0555);
        return moved(item, 0);
    };
    const auto one = locked_item("one");
    EXPECT_EQ(vault::delete_permanently(one.id).value(), one.size_bytes);
    locked_item("two");
    {
        platform::ScopedClock later(kMoveTime + std::chrono::seconds(1));
        EXPECT_EQ(vault::purge_expired().value(), 18u);
    }
    const auto three = locked_item("three");
    EXPECT_EQ(vault::purge_all().value(), three.size_bytes);
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(vault_entries(home.path()).empty());
}

// What cannot be removed even so (an immutable file, which not even root may remove) is a
// failure that names it; the entry stays listed with what it holds now.
TEST_F(VaultReach, WhatCannotBeRemovedIsAFailureNamingIt) {
    write_file(home / "Downloads/stuck/keep.txt", "stuck");
    write_file(home / "Downloads/stuck/other.txt", "other");
    write_file(home / "Downloads/free.txt", "free");
    const auto stuck = moved(home / "Downloads/stuck", 0);
    moved(home / "Downloads/free.txt", 0);
    const fs::path kept = fs::path(stuck.vault_path) / "keep.txt";
    ScopedImmutable immutable(kept);
    if (!immutable.ok())
        GTEST_SKIP() << "immutable files cannot be made here (needs root on a file system that has them)";
    const std::string why = "cannot remove " + kept.string() + ": Operation not permitted";
    struct Case {
        const char* command;
        std::string reply;
    } cases[] = {
        {"vault_delete_permanently", "Failed to delete: " + why},
        {"vault_purge", "Failed to delete expired: " + why + "; those stay in the vault, the rest was removed"},
        {"vault_purge_all", "Failed to clear vault: " + why + "; those stay in the vault, the rest was removed"},
    };
    platform::ScopedClock later(kMoveTime + std::chrono::seconds(1));
    for (const auto& c : cases) {
        auto reply = lib::handle_request({c.command, platform::Json{{"id", stuck.id}}});
        EXPECT_FALSE(reply.ok) << c.command;
        EXPECT_EQ(reply.json, platform::dump(c.reply)) << c.command;
        auto list = rows();
        auto row = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.id == stuck.id; });
        ASSERT_NE(row, list.end()) << c.command;
        EXPECT_EQ(row->size_bytes, 5u) << c.command;  // keep.txt is all it holds
        EXPECT_EQ(read_all(kept), "stuck");
    }
}

// A bind mount inside an entry shows another place (the GPG keys here): delete and purge
// never enter it, fail naming it, and leave what it shows whole.
TEST_F(VaultReach, RemovalNeverCrossesIntoAnotherFileSystem) {
    write_file(home / ".gnupg/private-keys-v1.d/key", "secret");
    const fs::path keys = home / ".gnupg";
    const fs::path vault_home = home.path();
    const bool ran = in_own_mounts([&] {
        ChildChecks c;
        for (const char* command : {"vault_delete_permanently", "vault_purge", "vault_purge_all"}) {
            write_file(vault_home / "Downloads/proj/a.txt", "a");
            fs::create_directories(vault_home / "Downloads/proj/mnt");
            auto item = vault::move_to_vault((vault_home / "Downloads/proj").string(), 0, "Downloads").value();
            const fs::path inside = fs::path(item.vault_path) / "mnt";
            if (::mount(keys.c_str(), inside.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return std::vector<std::string>{"bind mount failed"};
            platform::ScopedClock later(kMoveTime + std::chrono::seconds(1));
            auto reply = lib::handle_request({command, platform::Json{{"id", item.id}}});
            c.check(!reply.ok, std::string(command) + " answers a failure");
            c.check(reply.json.find("cannot remove " + inside.string() + ": another file system is mounted there") !=
                        std::string::npos,
                    std::string(command) + ": " + reply.json);
            c.equal(read_all(keys / "private-keys-v1.d/key"), "secret", std::string(command) + ": the keys stay");
            c.check(!fs::exists(fs::path(item.vault_path) / "a.txt"), std::string(command) + ": the rest went");
            ::umount(inside.c_str());
            c.check(vault::delete_permanently(item.id).ok(), std::string(command) + ": deleted once unmounted");
        }
        return c.failures;
    });
    if (!ran) GTEST_SKIP() << "needs root for bind mounts; CI runs it as root";
}

// A restore writes nothing into the data folder, however it is shown at the item's place:
// the data folder itself or a folder inside it, bind-mounted there or below.
TEST_F(VaultReach, RestoreNeverWritesIntoTheDataFolderThroughABindMount) {
    write_file(home / "Downloads/other/x", "x");
    moved(home / "Downloads/other/x");  // a second entry, whose folder is shown below
    const fs::path vault_home = home.path();
    const bool ran = in_own_mounts([&] {
        ChildChecks c;
        struct Case {
            const char* what;
            fs::path shown;  // the folder bind-mounted
            const char* at;  // where, below the item's place ("" for the place itself)
        } cases[] = {
            {"the data folder at the place", vault_home / ".veltrane", ""},
            {"the data folder below the place", vault_home / ".veltrane", "sub"},
            {"the vault folder below the place", vault_home / ".veltrane/vault", "sub"},
        };
        for (const auto& k : cases) {
            const fs::path place = vault_home / "Downloads/proj";
            write_file(place / "sub/planted.txt", "planted");
            auto item = vault::move_to_vault(place.string(), 14, "Downloads").value();
            const fs::path mount_point = *k.at ? place / k.at : place;
            fs::create_directories(mount_point);
            if (::mount(k.shown.c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return std::vector<std::string>{"bind mount failed"};
            (void)vault::restore_from_vault(item.id);
            ::umount(mount_point.c_str());
            c.check(!fs::exists(k.shown / "planted.txt") && !fs::exists(k.shown / "sub"),
                    std::string(k.what) + ": nothing was written into it");
            c.equal(read_all(fs::path(item.vault_path) / "sub/planted.txt"), "planted",
                    std::string(k.what) + ": the entry keeps it");
            c.check(vault::delete_permanently(item.id).ok(), k.what);
            fs::remove_all(place);
        }
        return c.failures;
    });
    if (!ran) GTEST_SKIP() << "needs root for bind mounts; CI runs it as root";
}

}  // namespace
