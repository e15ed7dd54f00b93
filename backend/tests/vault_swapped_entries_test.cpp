// A file or folder swapped for a link to somewhere else between its listing and its
// opening is never followed by the vault's and the archive's walks: it is left out, or the
// copy fails; what the link leads to is neither copied nor removed.
#include <gtest/gtest.h>

#include <functional>

#include "archive/volumes.h"
#include "platform/files.h"
#include "vault_test_fixture.h"

namespace {

using namespace vault_fixture;

// Every regular file below `root` (links not followed) holds no text `secret`.
bool holds_secret(const fs::path& root) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root))) return false;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && !it->is_symlink() && read_all(it->path()).find("secret") != std::string::npos)
            return true;
    }
    return false;
}

class SwappedEntries : public VaultHomeTest {
protected:
    OtherVolume other;
    fs::path outside() const { return home / "outside"; }
    void SetUp() override {
        init();
        write_file(outside() / "keys.txt", "secret!");  // as long as the files swapped below
    }
    void TearDown() override { platform::set_listed_open_hook(nullptr); }
    // When `at` is about to be opened the `nth` time, it is moved aside and a link to `to`
    // takes its place.
    void swap_when_opened(const fs::path& at, const fs::path& to, int nth = 1) {
        platform::set_listed_open_hook([at, to, nth, seen = 0](const fs::path& opened) mutable {
            if (opened != at || ++seen != nth) return;
            fs::rename(at, at.string() + ".aside");
            fs::create_symlink(to, at);
        });
    }
    // A project of one folder holding one file of 7 bytes.
    void project(const fs::path& root) {
        write_file(root / "package.json", "{ 1 }\n\n");
        write_file(root / "src/main.js", "main();");
    }
};

TEST_F(SwappedEntries, TheArchiveCopiesNeitherAFolderNorAFileThroughALink) {
    const fs::path app = home / "Developer/app";
    struct Case {
        const char* what;
        fs::path swapped;
        fs::path to;
    } cases[] = {
        {"a folder", app / "src", outside()},
        {"a file", app / "package.json", outside() / "keys.txt"},
    };
    for (const auto& c : cases) {
        fs::remove_all(app);
        fs::remove_all(home / "vol");
        project(app);
        fs::create_directories(home / "vol");
        swap_when_opened(c.swapped, c.to);
        auto r = archive::archive_project(app.string(), (home / "vol").string());
        platform::set_listed_open_hook(nullptr);
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_FALSE(holds_secret(home / "vol")) << c.what;
        EXPECT_TRUE(fs::is_empty(home / "vol")) << c.what;
        EXPECT_EQ(read_all(outside() / "keys.txt"), "secret!") << c.what;
    }
}

TEST_F(SwappedEntries, AMoveAcrossVolumesCopiesNothingThroughALinkAndTheSourceStays) {
    if (!other.usable_against(home.path())) GTEST_SKIP() << "/dev/shm is not another device here";
    const fs::path app = other / "app";
    for (const fs::path rel : {"src", "package.json"}) {
        fs::remove_all(app);
        project(app);
        // A folder is opened first by the walk that looks for protected places, then by the
        // copy's; a file only by the copy.
        if (rel == "src") swap_when_opened(app / rel, outside(), 2);
        else swap_when_opened(app / rel, outside() / "keys.txt");
        (void)vault::move_to_vault(app.string(), 14, "Downloads");
        platform::set_listed_open_hook(nullptr);
        for (const auto& row : rows()) EXPECT_FALSE(holds_secret(row.vault_path)) << rel;
        EXPECT_EQ(read_all(outside() / "keys.txt"), "secret!") << rel;
        EXPECT_TRUE(fs::exists(app.string() + "/" + rel.string() + ".aside")) << rel;
        (void)vault::purge_all();
    }
}

TEST_F(SwappedEntries, RemovingAnEntryRemovesALinkItselfNeverWhereItLeads) {
    const std::vector<std::function<platform::Result<std::uint64_t>(std::int64_t)>> commands = {
        [](std::int64_t id) { return vault::delete_permanently(id); },
        [](std::int64_t) { return vault::purge_all(); },
    };
    for (const auto& command : commands) {
        write_file(home / "Downloads/proj/cache/blob", "blob");
        write_file(home / "Downloads/proj/a.txt", "a");
        const auto item = moved(home / "Downloads/proj");
        swap_when_opened(fs::path(item.vault_path) / "cache", outside());
        auto r = command(item.id);
        platform::set_listed_open_hook(nullptr);
        EXPECT_EQ(read_all(outside() / "keys.txt"), "secret!");
        EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(item.vault_path) / "cache")));
        // The folder moved aside appeared after the entry was listed: it stays, and says so.
        EXPECT_NE(error_of(r).value_or("").find("cannot remove " + item.vault_path + ": Directory not empty"),
                  std::string::npos);
        EXPECT_TRUE(vault::delete_permanently(item.id).ok());
        EXPECT_TRUE(rows().empty());
        EXPECT_TRUE(vault_entries(home.path()).empty());
    }
}

TEST_F(SwappedEntries, ARestoreAcrossVolumesCopiesNothingThroughALink) {
    if (!other.usable_against(home.path())) GTEST_SKIP() << "/dev/shm is not another device here";
    project(home / "Downloads/app");
    const auto item = moved(home / "Downloads/app");
    exec_sql(home.path(), "UPDATE vault_items SET original_path = '" + (other / "app").string() +
                              "' WHERE id = " + std::to_string(item.id));
    swap_when_opened(fs::path(item.vault_path) / "src", outside());
    auto r = vault::restore_from_vault(item.id);
    platform::set_listed_open_hook(nullptr);
    EXPECT_FALSE(holds_secret(other / "app"));
    EXPECT_EQ(read_all(outside() / "keys.txt"), "secret!");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(rows().size(), 1u);
}

}  // namespace
