// A restore where something stands at the item's place again, on the vault's own volume
// and from another: what is missing is put back, what is the same is dropped from the
// vault, what differs stays in the vault and is named, and the entry and its row go only
// when nothing is left. A row whose item never left its place is dropped.
#include <gtest/gtest.h>

#include "vault/folder_tools.h"
#include "vault_test_fixture.h"

namespace {

using namespace vault_fixture;

class RestoreMerge : public OnEachVolume {};

TEST_P(RestoreMerge, EachPieceGoesWhereNothingStandsAndTheRestIsNamed) {
    const fs::path proj = place("proj");
    write_file(proj / "a.txt", "a");
    write_file(proj / "same.txt", "same");
    write_file(proj / "differs.txt", "from the vault");
    write_file(proj / "sub/b.txt", "b");
    write_file(proj / "sub/same2.txt", "same2");
    auto item = moved(proj);
    // Part of the item is back meanwhile, one file different, and something new beside.
    write_file(proj / "same.txt", "same");
    write_file(proj / "differs.txt", "mine");
    write_file(proj / "sub/same2.txt", "same2");
    write_file(proj / "extra.txt", "extra");

    EXPECT_EQ(
        error_of(vault::restore_from_vault(item.id)),
        std::optional<std::string>("Restored " + proj.string() + " only in part: something else already exists at " +
                                   (proj / "differs.txt").string() + "; the vault keeps those"));
    EXPECT_EQ(read_all(proj / "a.txt"), "a");
    EXPECT_EQ(read_all(proj / "sub/b.txt"), "b");
    EXPECT_EQ(read_all(proj / "differs.txt"), "mine");
    EXPECT_EQ(read_all(proj / "extra.txt"), "extra");
    // The vault keeps only what differs, and its row says so.
    auto list = rows();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, item.id);
    EXPECT_EQ(read_all(fs::path(item.vault_path) / "differs.txt"), "from the vault");
    EXPECT_FALSE(fs::exists(fs::path(item.vault_path) / "sub"));
    EXPECT_EQ(list[0].size_bytes, 14u);

    // Once the place is free, the rest comes back and the entry goes.
    fs::remove(proj / "differs.txt");
    EXPECT_EQ(error_of(vault::restore_from_vault(item.id)), std::nullopt);
    EXPECT_EQ(read_all(proj / "differs.txt"), "from the vault");
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(vault_entries(home.path()).empty());
}

TEST_P(RestoreMerge, OneItemAgainstWhatStandsAtItsPlace) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> vaulted;  // the item as it went into the vault
        std::function<void(const fs::path&)> standing;  // what stands at its place afterwards
        bool restored;  // the entry and its row are gone
        std::function<bool(const fs::path&)> afterwards;  // what stands at the place then
        bool same_volume_only = false;  // a link that crosses volumes is copied as what it leads to
    };
    auto file = [](const char* text) { return [=](const fs::path& p) { write_file(p, text); }; };
    auto link = [](const char* to) { return [=](const fs::path& p) { fs::create_symlink(to, p); }; };
    auto holds = [](const char* text) { return [=](const fs::path& p) { return read_all(p) == text; }; };
    const Case cases[] = {
        {"a file where nothing stands", file("x"), [](const fs::path&) {}, true, holds("x")},
        {"a file where the same file stands", file("x"), file("x"), true, holds("x")},
        {"a file where another file stands", file("x"), file("y"), false, holds("y")},
        {"a link where the same link stands", link("target"), link("target"), true,
         [](const fs::path& p) { return fs::read_symlink(p) == "target"; }, true},
        {"a link where another link stands", link("target"), link("elsewhere"), false,
         [](const fs::path& p) { return fs::read_symlink(p) == "elsewhere"; }, true},
        {"a folder where a file stands", [](const fs::path& p) { write_file(p / "f", "f"); }, file("y"), false,
         holds("y")},
        {"a folder where a folder stands", [](const fs::path& p) { write_file(p / "f", "f"); },
         [](const fs::path& p) { fs::create_directories(p); }, true,
         [](const fs::path& p) { return read_all(p / "f") == "f"; }},
        {"a folder of empty folders where a folder stands",
         [](const fs::path& p) { fs::create_directories(p / "a/b"); },
         [](const fs::path& p) { fs::create_directories(p); }, false,
         [](const fs::path& p) { return fs::is_empty(p); }},
    };
    write_file(place("target"), "t");
    int n = 0;
    for (const auto& c : cases) {
        if (c.same_volume_only && GetParam() != Volume::Same) continue;
        const fs::path at = place("case" + std::to_string(n++));
        c.vaulted(at);
        auto item = moved(at);
        c.standing(at);
        auto result = vault::restore_from_vault(item.id);
        if (c.restored) {
            EXPECT_EQ(error_of(result), std::nullopt) << c.name;
        } else {
            EXPECT_EQ(error_of(result),
                      std::optional<std::string>("Cannot restore: something already exists at " + at.string()))
                << c.name;
        }
        EXPECT_TRUE(c.afterwards(at)) << c.name;
        EXPECT_EQ(fs::exists(fs::symlink_status(item.vault_path)), !c.restored) << c.name;
        bool listed = false;
        for (const auto& row : rows()) listed = listed || row.id == item.id;
        EXPECT_EQ(listed, !c.restored) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, RestoreMerge, ::testing::Values(Volume::Same, Volume::Other), volume_name);

// A restore that finds nothing of the item in the vault, because an earlier command was
// killed once the vault held nothing more of it, says so: the item stands in its place
// (a move killed before it moved anything, a restore killed once it had put the item
// back), and the record goes.
TEST_F(VaultHomeTest, ARestoreAfterAKilledCommandSaysWhatHappened) {
    init();
    const fs::path item = home / "Downloads/stays";
    struct Case {
        const char* what;
        std::function<bool(std::int64_t id)> command;  // killed at its first `step`
        const char* step;
        bool moved_first;
    } cases[] = {
        {"a move killed before it moved the item",
         [&](std::int64_t) { return vault::move_to_vault(item.string(), 14, "x").ok(); }, "row written", false},
        {"a restore killed once it had put the item back",
         [](std::int64_t id) { return vault::restore_from_vault(id).ok(); }, "placed", true},
    };
    for (const auto& c : cases) {
        fs::remove_all(item);
        write_file(item / "f.txt", "stays");
        std::int64_t id = 0;
        if (c.moved_first) id = moved(item).id;
        {
            CommandChild child([&] { return c.command(id); }, 1, CommandChild::At::Kill, c.step);
            ASSERT_TRUE(child.started());
            child.go();
            ASSERT_EQ(child.wait(), std::nullopt) << c.what;
        }
        if (!c.moved_first) {  // the killed move's row: the last id handed out
            auto db = std::get<platform::sql::Database>(platform::sql::Database::open(vault::db_path().string()));
            auto st = std::get<platform::sql::Statement>(
                db.prepare("SELECT seq FROM sqlite_sequence WHERE name = 'vault_items'"));
            const auto found = st.step();
            ASSERT_TRUE(std::holds_alternative<bool>(found) && std::get<bool>(found));
            id = st.column_int64(0);
        }
        EXPECT_EQ(error_of(vault::restore_from_vault(id)),
                  std::optional<std::string>("Nothing to restore: " + item.string() +
                                             " is already in its place; the vault holds nothing of it, and its "
                                             "vault record was removed"))
            << c.what;
        EXPECT_TRUE(rows().empty()) << c.what;
        EXPECT_TRUE(vault_entries(home.path()).empty()) << c.what;
        EXPECT_EQ(read_all(item / "f.txt"), "stays") << c.what;
    }
}

// A restore that put nothing back says so, and does not call itself a restore in part.
TEST_F(VaultHomeTest, ARestoreThatPutNothingBackSaysSo) {
    init();
    const fs::path proj = home / "Downloads/proj";
    write_file(proj / "a.txt", "from the vault");
    write_file(proj / "same.txt", "same");
    write_file(proj / "sub/b.txt", "from the vault");
    const auto item = moved(proj);
    write_file(proj / "a.txt", "mine");
    write_file(proj / "same.txt", "same");
    write_file(proj / "sub/b.txt", "mine too");
    // Named in the order the entry lists them; the same file is simply dropped.
    std::string kept;
    for (const auto& name : listing_order(item.vault_path)) {
        if (name == "same.txt") continue;
        kept += (kept.empty() ? "" : ", ") + (proj / (name == "sub" ? "sub/b.txt" : name)).string();
    }
    EXPECT_EQ(error_of(vault::restore_from_vault(item.id)),
              std::optional<std::string>("Nothing of " + proj.string() + " was restored: something else already " +
                                         "exists at " + kept + "; the vault keeps those"));
    EXPECT_EQ(read_all(proj / "a.txt"), "mine");
    EXPECT_EQ(read_all(fs::path(item.vault_path) / "a.txt"), "from the vault");
    EXPECT_EQ(rows().size(), 1u);
}

// Like a move, a restore never writes into the vault's folder: not when a folder above the
// original path now leads there.
TEST_F(VaultHomeTest, ARestoreNeverWritesIntoTheVaultFolder) {
    init();
    write_file(home / "Downloads/dir/f.txt", "f");
    const auto item = moved(home / "Downloads/dir/f.txt");
    fs::remove_all(home / "Downloads/dir");
    fs::create_directory_symlink(vault(), home / "Downloads/dir");
    EXPECT_EQ(error_of(vault::restore_from_vault(item.id)),
              std::optional<std::string>("Cannot restore to " + (home / "Downloads/dir/f.txt").string() +
                                         ": that place is inside the Veltrane data folder"));
    EXPECT_EQ(vault_entries(home.path()), std::vector<std::string>{fs::path(item.vault_path).filename()});
    EXPECT_EQ(rows().size(), 1u);
    // Once the folder is a folder again, the restore goes ahead.
    fs::remove(home / "Downloads/dir");
    EXPECT_EQ(error_of(vault::restore_from_vault(item.id)), std::nullopt);
    EXPECT_EQ(read_all(home / "Downloads/dir/f.txt"), "f");
}

}  // namespace
