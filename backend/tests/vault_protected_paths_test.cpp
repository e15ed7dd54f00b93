// No protected place moves by any path: what the advisor calls Protected by its rules for
// system folders, SSH keys and GPG keys is refused by the move itself, and the protected
// folders of the vault and the archive are recognised by identity, also when reached
// through a bind mount.
#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/mount_table.h"
#include "archive/volumes.h"
#include "vault_test_fixture.h"

namespace {

using namespace vault_fixture;

std::string refused_text(const std::string& path) {
    return "Cannot move " + path + " to the vault: it is a protected folder";
}

class ProtectedPaths : public VaultHomeTest {
protected:
    void SetUp() override { init(); }
};

TEST_F(ProtectedPaths, WhatTheAdvisorCallsProtectedIsRefused) {
    for (const char* rel :
         {".ssh/id_ed25519", ".gnupg/private-keys-v1.d/key", "tools/usr/bin/run", "tools/sbin/x",
          "Projects/app/System/Library/f", "Projects/app/usrlocal.txt", "Downloads/ssh-notes.txt", "Projects/binary/b"})
        write_file(home / rel, "x");
    const char* refused[] = {
        ".ssh",
        ".ssh/",
        ".ssh/id_ed25519",
        ".gnupg",
        ".gnupg/private-keys-v1.d/key",
        "tools/usr",  // a folder: everything in it is a system file by the advisor's rule
        "tools/usr/",
        "tools/usr/bin",
        "tools/sbin",
        "Projects/app/System",
        "Projects/app/System/Library/f",
    };
    for (const char* rel : refused) {
        // Retention 0: a move that went through would be purged for good at once.
        auto reply = move(home / rel, 0);
        EXPECT_EQ(reply.json, platform::dump(refused_text((home / rel).string()))) << rel;
        (void)vault::purge_expired();
    }
    EXPECT_TRUE(rows().empty());
    for (const char* rel : {".ssh/id_ed25519", ".gnupg/private-keys-v1.d/key", "tools/usr/bin/run", "tools/sbin/x",
                            "Projects/app/System/Library/f"})
        EXPECT_EQ(read_all(home / rel), "x") << rel;
    // Names that only look alike move as usual.
    for (const char* rel : {"Projects/app/usrlocal.txt", "Downloads/ssh-notes.txt", "Projects/binary"})
        EXPECT_TRUE(move(home / rel).ok) << rel;
}

// Run as root (CI), in a mount namespace of its own, so that the bind mounts are seen by
// nobody else and go with the test.
TEST_F(ProtectedPaths, ABindMountOfTheHomeFolderReachesNothingProtected) {
    write_file(home / "Documents/report.txt", "report");
    write_file(home / "Library/Caches/c/f", "cache");
    write_file(home / "Downloads/loose.txt", "loose");
    write_file(home / "Developer/app/package.json", "{}");
    write_file(home / "Downloads/entry.txt", "entry");
    const auto entry = moved(home / "Downloads/entry.txt");
    TempDir mounts;
    const fs::path alias = mounts / "alias", volume = mounts / "volume";
    fs::create_directories(alias);
    fs::create_directories(volume / "inner");
    const bool ran = in_own_mounts([&] {
        ChildChecks c;
        if (::mount(home.path().c_str(), alias.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount((home / "Developer/app").c_str(), (volume / "inner").c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::vector<std::string>{"cannot make the bind mounts"};
        const std::string entry_name = fs::path(entry.vault_path).filename();
        for (const std::string& rel :
             std::vector<std::string>{"", "Documents", "Library", "Library/Caches", "Downloads", ".veltrane",
                                      ".veltrane/vault", ".veltrane/vault/" + entry_name}) {
            const fs::path p = rel.empty() ? alias : alias / rel;
            auto r = vault::move_to_vault(p.string(), 0, "Downloads");
            c.equal(r.ok() ? "moved" : r.error(), refused_text(p.string()), p.string());
        }
        c.equal(read_all(home / "Documents/report.txt"), "report", "Documents stays");
        c.check(vault::list_vault().value().size() == 1, "only the earlier entry is listed");
        // Inside a protected folder, items move as usual, by either path.
        c.check(vault::move_to_vault((alias / "Library/Caches/c").string(), 14, "Caches").ok(), "a cache moves");

        auto into_vault =
            archive::archive_project((home / "Developer/app").string(), (alias / ".veltrane/vault").string());
        c.equal(into_vault.ok() ? "archived" : into_vault.error(),
                "Destination is inside the Veltrane data folder: " + (alias / ".veltrane/vault/app").string(),
                "archive into the vault");
        auto into_itself = archive::archive_project((home / "Developer/app").string(), (volume / "inner").string());
        c.equal(into_itself.ok() ? "archived" : into_itself.error(),
                "Destination is inside the source project: " + (volume / "inner/app").string(),
                "archive into the project itself");
        c.check(!fs::exists(home / ".veltrane/vault/app"), "no rowless entry in the vault");
        return c.failures;
    });
    if (!ran) GTEST_SKIP() << "needs root for bind mounts; CI runs it as root";
    EXPECT_EQ(read_all(home / "Documents/report.txt"), "report");
}

// A system root of the test's own, shaped like Debian's where bin, sbin, lib and lib64 are
// links into usr, and SSH keys kept in a dotfiles folder that ~/.ssh links to: each
// protected place is refused by whatever path reaches it, the machine's own /bin untouched.
class ProtectedByIdentity : public ProtectedPaths {
protected:
    TempDir system;
    fs::path sys;
    std::optional<platform::ScopedRoots> roots;
    void SetUp() override {
        ProtectedPaths::SetUp();
        sys = system / "root";
        write_file(sys / "usr/bin/sh", "sh");
        write_file(sys / "usr/sbin/init", "init");
        write_file(sys / "usr/lib/libc.so", "libc");
        write_file(sys / "usr/lib64/ld.so", "ld");
        for (const char* name : {"bin", "sbin", "lib", "lib64"})
            fs::create_directory_symlink(fs::path("usr") / name, sys / name);
        platform::SystemRoots r = platform::roots();
        r.root = sys;
        roots.emplace(std::move(r));
        write_file(home / "Documents/dotfiles/ssh/id_ed25519", "key");
        write_file(home / "Documents/dotfiles/vimrc", "set nu");
        fs::create_directory_symlink(home / "Documents/dotfiles/ssh", home / ".ssh");
        write_file(home / "Documents/vault-keys/pubring.kbx", "gpg");
        fs::create_directory_symlink(home / "Documents/vault-keys", home / ".gnupg");
        fs::create_directories(home / "Desktop");
    }
    void expect_untouched() {
        EXPECT_EQ(read_all(sys / "usr/bin/sh"), "sh");
        EXPECT_EQ(read_all(sys / "bin/sh"), "sh");
        EXPECT_EQ(read_all(sys / "lib64/ld.so"), "ld");
        EXPECT_EQ(read_all(home / ".ssh/id_ed25519"), "key");
        EXPECT_EQ(read_all(home / ".gnupg/pubring.kbx"), "gpg");
    }
};

TEST_F(ProtectedByIdentity, EveryPathToAProtectedPlaceIsRefused) {
    fs::create_directory_symlink(sys / "usr/bin", home / "Desktop/tools");  // a link that leads there
    fs::create_directory_symlink(home / ".gnupg", home / "Desktop/keys");
    fs::create_directory_symlink(home / "Documents/dotfiles", home / "Desktop/dots");
    const std::vector<fs::path> refused = {
        sys / "bin",  // a protected entry that is itself a link
        sys / "sbin",
        sys / "lib",  // links that lead into a protected folder
        sys / "lib64",
        sys / "bin/sh",  // inside a protected folder through a link
        home / "Documents/dotfiles/ssh",  // what ~/.ssh leads to
        home / "Documents/dotfiles/ssh/id_ed25519",
        home / "Documents/dotfiles",  // holds it
        home / "Documents",
        home / "Documents/vault-keys/pubring.kbx",
        home / "Desktop/tools",
        home / "Desktop/keys",
        home / "Desktop/dots",  // leads to a folder that holds the keys
    };
    for (const auto& p : refused) {
        auto reply = move(p, 0);
        EXPECT_EQ(reply.json, platform::dump(refused_text(p.string()))) << p;
        (void)vault::purge_expired();
    }
    EXPECT_TRUE(rows().empty());
    expect_untouched();
    // What only lies beside a protected place, or holds a link to one, moves as usual.
    fs::create_directories(home / "Downloads/project");
    fs::create_directory_symlink(sys / "usr/bin", home / "Downloads/project/bin");
    fs::create_directory_symlink(home / ".ssh", home / "Downloads/project/ssh");
    for (const auto& p : {home / "Documents/dotfiles/vimrc", home / "Downloads/project"}) EXPECT_TRUE(move(p).ok) << p;
    expect_untouched();
}

// Run as root (CI), in a mount namespace of its own.
TEST_F(ProtectedByIdentity, ABindMountOfAProtectedFolderIsRefusedInsideAndAround) {
    write_file(sys / "usr/lib/x86_64-linux-gnu/libm.so", "libm");
    write_file(home / "Documents/dotfiles/ssh/old/id_rsa", "old key");
    write_file(home / "Downloads/project/readme", "read me");
    TempDir mounts;
    const fs::path ub = mounts / "ub", keys = mounts / "outer/keys", deep = mounts / "deep", old_keys = mounts / "old",
                   inside = home / "Downloads/project/lib";
    for (const auto& d : {ub, keys, deep, old_keys, inside}) fs::create_directories(d);
    const bool ran = in_own_mounts([&] {
        ChildChecks c;
        // Folders deep inside a protected one have no identity of their own on the list;
        // where they lie in their file system tells.
        const std::vector<std::pair<fs::path, fs::path>> binds = {
            {sys / "usr/bin", ub},
            {home / ".ssh", keys},
            {sys / "usr/lib/x86_64-linux-gnu", deep},
            {home / "Documents/dotfiles/ssh/old", old_keys},
            {sys / "usr/lib/x86_64-linux-gnu", inside},
        };
        for (const auto& [from, to] : binds) {
            if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return std::vector<std::string>{"cannot make the bind mounts"};
        }
        for (const auto& p : {ub / "sh", ub, keys / "id_ed25519", keys, mounts / "outer", deep / "libm.so", deep,
                              old_keys / "id_rsa", old_keys, home / "Downloads/project", inside / "libm.so"}) {
            auto r = vault::move_to_vault(p.string(), 0, "Downloads");
            c.equal(r.ok() ? "moved" : r.error(), refused_text(p.string()), p.string());
        }
        c.equal(read_all(sys / "usr/bin/sh"), "sh", "sh stays");
        c.equal(read_all(home / ".ssh/id_ed25519"), "key", "the key stays");
        c.equal(read_all(sys / "usr/lib/x86_64-linux-gnu/libm.so"), "libm", "libm stays");
        c.equal(read_all(home / ".ssh/old/id_rsa"), "old key", "the old key stays");
        c.check(vault::list_vault().value().empty(), "nothing is listed");
        // Beside the mount, the project's own files move as usual.
        c.check(vault::move_to_vault((home / "Downloads/project/readme").string(), 14, "Downloads").ok(),
                "the project's readme moves");
        return c.failures;
    });
    if (!ran) GTEST_SKIP() << "needs root for bind mounts; CI runs it as root";
    expect_untouched();
}

// The mount table's text: paths with escaped spaces, and the place of a path inside the
// deepest, last-made mount that holds it.
TEST(MountTable, PlacesOfPathsInTheirFileSystems) {
    const auto mounts = platform::parse_mount_table(
        "22 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n"
        "30 22 8:1 /usr/lib/x /mnt/deep rw - ext4 /dev/sda1 rw\n"
        "31 22 0:40 / /mnt/my\\040disk rw - vfat /dev/sdb1 rw\n"
        "32 22 0:41 / /mnt/deep rw - tmpfs tmpfs rw\n"
        "broken line\n");
    ASSERT_EQ(mounts.size(), 4u);
    EXPECT_EQ(mounts[2].mount_point, "/mnt/my disk");
    struct Case {
        const char* path;
        const char* device;
        const char* inner;
    };
    for (const Case& c : std::vector<Case>{{"/usr/bin/sh", "8:1", "/usr/bin/sh"},
                                           {"/mnt/my disk/a", "0:40", "/a"},
                                           {"/mnt/deep/f", "0:41", "/f"},  // the later mount covers the bind
                                           {"/", "8:1", "/"}}) {
        const auto at = platform::fs_location(mounts, c.path);
        ASSERT_TRUE(at) << c.path;
        EXPECT_EQ(at->device, c.device) << c.path;
        EXPECT_EQ(at->inner, c.inner) << c.path;
    }
    const auto bound = platform::fs_location({mounts[0], mounts[1]}, "/mnt/deep/libm.so");
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->inner, "/usr/lib/x/libm.so");
    const auto usr = platform::fs_location(mounts, "/usr");
    EXPECT_TRUE(platform::inside_location(*bound, *usr));
    EXPECT_FALSE(platform::inside_location(*platform::fs_location(mounts, "/mnt/my disk/usr"), *usr));
    EXPECT_FALSE(platform::fs_location({}, "/x"));
}

}  // namespace
