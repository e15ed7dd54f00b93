// Which path a move checks, moves and records: bytes after a NUL, links written with a
// trailing "/", relative paths, folders above the scan targets and names too long for an
// entry.
#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/text.h"
#include "vault_test_fixture.h"

namespace {

using namespace vault_fixture;

// These tests move items under unusual spellings of their paths and check which place was judged,
// which item went and what the row recorded. The fixture sets up the vault and four small files
// under Downloads and Documents. Requests then go through the command handler or the shared
// helpers, and a refusal is compared as the exact JSON text of its message. Tests in which nothing
// may move end by checking that all four files, the rows and the vault entries are as they were at
// the start. The last test needs no home folder and calls the entry naming function directly.
class VaultSpellings : public VaultHomeTest {
protected:
    void SetUp() override {
        init();
        write_file(home / "Downloads/a.txt", "a");
        write_file(home / "Downloads/sub/b.txt", "b");
        write_file(home / "Documents/report.txt", "report");
        write_file(home / "Documents/sub/deep.txt", "deep");
    }
    // Takes a std::string and hands it over as written, so a NUL, a trailing "/" or a relative
    // path reaches the command without passing through fs::path.
    lib::Reply move_text(const std::string& path) {
        return lib::handle_request(
            {"vault_move", platform::Json{{"path", path}, {"retentionDays", 14}, {"category", "x"}}});
    }
    // Fits only tests in which no move succeeds, since it wants no rows and no vault entries at
    // all.
    void expect_untouched() {
        EXPECT_EQ(read_all(home / "Downloads/a.txt"), "a");
        EXPECT_EQ(read_all(home / "Downloads/sub/b.txt"), "b");
        EXPECT_EQ(read_all(home / "Documents/report.txt"), "report");
        EXPECT_EQ(read_all(home / "Documents/sub/deep.txt"), "deep");
        EXPECT_TRUE(rows().empty());
        EXPECT_TRUE(vault_entries(home.path()).empty());
    }
};

TEST_F(VaultSpellings, APathHoldingANulIsRefusedByEveryCommandThatTakesAPath) {
    const std::string downloads = (home / "Downloads").string();
    // The explicit lengths keep the bytes from the NUL on: built from the bare literal, the string
    // would end before it. The last one counts 4 for "/sub", 1 for the NUL and 6 for "/b.txt",
    // which makes 11.
    for (const std::string& path : {downloads + std::string("\0/x", 3), downloads + std::string("\0", 1),
                                    downloads + std::string("/sub\0/b.txt", 11)}) {
        EXPECT_EQ(move_text(path).json, platform::dump("Path does not exist"));
        // Each path is tried once as the source and once as the destination, with Documents, which
        // is valid, on the other side, so the refusal can only come from the path with the NUL.
        for (const auto& [source, destination] :
             {std::pair{path, (home / "Documents").string()}, std::pair{(home / "Documents").string(), path}}) {
            auto reply = lib::handle_request(
                {"archive_project", platform::Json{{"sourcePath", source}, {"destinationDir", destination}}});
            EXPECT_EQ(reply.json, platform::dump("Path does not exist"));
        }
    }
    expect_untouched();
    // An archive goes into the destination under the source's own name, so these two folders would
    // appear if a path had been cut at its NUL and accepted.
    EXPECT_FALSE(fs::exists(home / "Documents/Downloads"));
    EXPECT_FALSE(fs::exists(home / "Downloads/Documents"));
}

TEST_F(VaultSpellings, ALinkWrittenAsItsFolderIsCheckedAsThatFolder) {
    fs::create_directories(home / "Desktop");
    fs::create_directory_symlink(home / "Documents", home / "Desktop/docs");
    fs::create_directory_symlink(home / "Downloads/sub", home / "Desktop/to-sub");
    // A ".." has to be followed on disk, not struck out of the text: "Desktop/to-sub/.." is
    // Downloads, the parent of the folder the link leads to, while the text alone would give
    // Desktop.
    for (const char* spelling : {"Desktop/docs/", "Desktop/docs//", "Desktop/docs/.", "Desktop/docs/sub/..",
                                 "Desktop/to-sub/..", "Downloads/sub/.."}) {
        auto reply = move_text((home / spelling).string());
        // The message quotes the path as it was asked for, not the folder it resolved to.
        EXPECT_EQ(reply.json, platform::dump("Cannot move " + (home / spelling).string() +
                                             " to the vault: it is a protected folder"))
            << spelling;
    }
    expect_untouched();
    EXPECT_TRUE(fs::is_symlink(home / "Desktop/docs"));
}

TEST_F(VaultSpellings, ALinkWrittenAsItsFolderMovesAndRestoresThatFolder) {
    write_file(home / "Projects/app/main.c", "int main;");
    fs::create_directories(home / "Desktop");
    fs::create_directory_symlink(home / "Projects/app", home / "Desktop/app-link");
    // The trailing "/" decides this case: without it the link itself would move and its folder
    // would stay.
    auto item = moved((home / "Desktop/app-link/").string());
    // The row names the folder that went, not the link, which stays where it was.
    EXPECT_EQ(item.original_path, (home / "Projects/app").string());
    EXPECT_EQ(item.name, "app");
    EXPECT_EQ(read_all(fs::path(item.vault_path) / "main.c"), "int main;");
    EXPECT_FALSE(fs::exists(home / "Projects/app"));
    EXPECT_TRUE(fs::is_symlink(home / "Desktop/app-link"));
    ASSERT_EQ(error_of(vault::restore_from_vault(item.id)), std::nullopt);
    EXPECT_EQ(read_all(home / "Projects/app/main.c"), "int main;");
}

TEST_F(VaultSpellings, ARelativePathIsMadeAbsoluteOnceAndRecordedSo) {
    // Relative paths below resolve against Downloads until the second ScopedCwd takes over.
    ScopedCwd cwd(home / "Downloads");
    auto item = moved("sub/b.txt");
    EXPECT_EQ(item.original_path, (home / "Downloads/sub/b.txt").string());
    // From Downloads, ".." is the home folder, so it is refused, and the message keeps the two
    // dots as typed.
    auto refused = move_text("..");
    EXPECT_EQ(refused.json, platform::dump("Cannot move .. to the vault: it is a protected folder"));
    // By now b.txt has left, so this moves an empty folder. The recorded path has no trailing "/".
    auto folder = moved("sub/");
    EXPECT_EQ(folder.original_path, (home / "Downloads/sub").string());
    // Restored from another working folder, the item still goes back where it was.
    ScopedCwd elsewhere(home.path());
    // The folder goes back first, so Downloads/sub exists again when b.txt returns into it.
    ASSERT_EQ(error_of(vault::restore_from_vault(folder.id)), std::nullopt);
    ASSERT_EQ(error_of(vault::restore_from_vault(item.id)), std::nullopt);
    EXPECT_EQ(read_all(home / "Downloads/sub/b.txt"), "b");
}

TEST_F(VaultSpellings, EveryFolderAboveAScanTargetIsProtected) {
    for (const char* rel :
         {"Library/Caches/x", "Library/Developer/Xcode/DerivedData/x",
          "Library/Containers/com.utmapp.UTM/Data/Documents/x", ".cargo/registry/x", "Library/Preferences/p.plist",
          "Library/Developer/notes.txt", "Apps/Applications/Tool.app/x", "Apps/other"})
        write_file(home / rel, "x");
    // Starts from the roots in force and changes only the applications folder, which puts that
    // scan target, and the folder above it, inside the test's home.
    platform::SystemRoots roots = platform::roots();
    roots.applications = home / "Apps/Applications";
    platform::ScopedRoots scoped(roots);
    // Library/Caches and Apps/Applications are targets themselves, the others lie above one.
    // "Library/Caches/../Developer" shows that the check sees through "..".
    for (const char* rel : {"Library", "Library/Developer", "Library/Developer/Xcode", "Library/Containers",
                            "Library/Containers/com.utmapp.UTM", "Library/Containers/com.utmapp.UTM/Data", ".cargo",
                            "Apps", "Apps/Applications", "Library/Caches", "Library/Caches/../Developer"}) {
        auto reply = move(home / rel);
        EXPECT_EQ(reply.json,
                  platform::dump("Cannot move " + (home / rel).string() + " to the vault: it is a protected folder"))
            << rel;
    }
    EXPECT_TRUE(rows().empty());
    // Beside and below the targets, items move as before.
    for (const char* rel : {"Library/Preferences", "Library/Developer/notes.txt", "Library/Caches/x", "Apps/other",
                            "Apps/Applications/Tool.app"})
        EXPECT_TRUE(move(home / rel).ok) << rel;
    // One row for each of the five moves above; the refusals added none.
    EXPECT_EQ(rows().size(), 5u);
}

TEST_F(VaultSpellings, ALongNameIsShortenedInTheEntryOnlyAndComesBackWhole) {
    // 2 + 126 × 2 + 1 = 255 bytes, the longest name the file system takes; "é" is two bytes.
    std::string name = "ab";
    for (int i = 0; i < 126; ++i) name += "é";
    name += "z";
    ASSERT_EQ(name.size(), 255u);
    // A valid name on its own, but the 16 bytes of "20260115_093000_" in front of it make 256, one
    // more than an entry may have.
    const std::string name240(240, 'n');
    write_file(home / "Downloads/one" / name, "first");
    write_file(home / "Downloads/two" / name, "second");
    write_file(home / "Downloads" / name240, "plain");
    auto first = moved(home / "Downloads/one" / name);
    auto second = moved(home / "Downloads/two" / name);
    auto plain = moved(home / "Downloads" / name240);
    for (const auto& item : {first, second, plain}) {
        const std::string entry = fs::path(item.vault_path).filename();
        EXPECT_LE(entry.size(), 255u);
        EXPECT_EQ(platform::lossy_utf8(entry), entry);  // never cut inside a character
    }
    // Both long names are equal and fall in the same second, so the second needs the "-2", which
    // takes two more bytes from the name. Searching with rfind from position 0 tests for a prefix.
    EXPECT_EQ(fs::path(second.vault_path).filename().string().rfind("20260115_093000-2_ab", 0), 0u);
    // The row keeps the full name; only the entry on disk is cut.
    EXPECT_EQ(first.name, name);
    EXPECT_EQ(plain.name, name240);
    ASSERT_EQ(error_of(vault::restore_from_vault(second.id)), std::nullopt);
    ASSERT_EQ(error_of(vault::restore_from_vault(first.id)), std::nullopt);
    ASSERT_EQ(error_of(vault::restore_from_vault(plain.id)), std::nullopt);
    EXPECT_EQ(read_all(home / "Downloads/one" / name), "first");
    EXPECT_EQ(read_all(home / "Downloads/two" / name), "second");
    EXPECT_EQ(read_all(home / "Downloads" / name240), "plain");
}

TEST(VaultEntryName, CutsTheNameAtACharacterBoundaryToFitTheLimit) {
    // The stamp and "_" take 16 bytes, which leaves 239 of the 255 for the name. A counter of 1 is
    // not written, while 12 adds "-12" and leaves 236. "short" gives 16 + 5 = 21.
    struct Case {
        std::string name;
        int n;
        std::size_t expected_size;
    } cases[] = {
        {std::string(239, 'a'), 1, 255},  // fits exactly beside "YYYYmmdd_HHMMSS_"
        {std::string(240, 'a'), 1, 255},
        {std::string(239, 'a'), 12, 255},
        {"short", 1, 21},
        // A name that is not UTF-8 may be all continuation bytes: it is cut at most three
        // bytes short of the limit, not dropped.
        {std::string(300, '\x80'), 1, 252},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vault::entry_name("20260115_093000", c.name, c.n).size(), c.expected_size) << c.name.size();
    }
    // 239 is not a multiple of 3, so a cut at the byte limit would leave two stray bytes of the
    // 80th sign.
    std::string wide;
    for (int i = 0; i < 80; ++i) wide += "€";  // 3 bytes each: 240 bytes
    const std::string entry = vault::entry_name("20260115_093000", wide, 1);
    EXPECT_EQ(entry.size(), 16u + 237u);  // 239 bytes of room hold 79 whole characters
    EXPECT_EQ(platform::lossy_utf8(entry), entry);
}

}  // namespace
