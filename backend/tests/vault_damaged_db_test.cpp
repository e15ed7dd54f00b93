// A vault database that cannot be read is an error, never an empty vault: the page must
// not show nothing while the vault folder holds entries. (A single malformed row is still
// left out, see vault_manage_test.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "vault_test_fixture.h"

namespace {

using namespace vault_fixture;

class DamagedDatabase : public VaultHomeTest {
protected:
    void SetUp() override {
        init();
        for (int i = 0; i < 60; ++i) write_file(home / "Downloads" / ("f" + std::to_string(i)), std::string(3000, 'x'));
        for (int i = 0; i < 60; ++i) moved(home / "Downloads" / ("f" + std::to_string(i)));
    }
    // Overwrites the database file from `offset` on with `length` bytes of garbage.
    void damage(std::streamoff offset, std::size_t length) {
        std::fstream f(vault::db_path(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(offset);
        const std::string junk(length, '\xA5');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
};

TEST_F(DamagedDatabase, ListAndPurgesAnswerThatTheDatabaseCannotBeRead) {
    struct Case {
        const char* what;
        std::streamoff offset;
        std::size_t length;
    } cases[] = {
        {"pages holding rows", 4096, 4096 * 3},
        {"the file's header", 0, 100},
    };
    for (const auto& c : cases) {
        const std::string saved = read_all(vault::db_path());
        damage(c.offset, c.length);
        for (const char* command : {"vault_list", "vault_purge", "vault_purge_all"}) {
            auto reply = lib::handle_request({command, platform::Json::object()});
            EXPECT_FALSE(reply.ok) << c.what << ", " << command << ": " << reply.json;
            EXPECT_NE(reply.json.find("the vault database cannot be read"), std::string::npos)
                << c.what << ", " << command << ": " << reply.json;
        }
        EXPECT_EQ(vault_entries(home.path()).size(), 60u) << c.what;
        write_file(vault::db_path(), saved);
    }
    EXPECT_EQ(rows().size(), 60u);
}

// An emptied database file (truncated, or replaced by an empty one) gets a new table from
// init_vault while the vault folder still holds the entries: they are reported, with how
// many and where, never shown as an empty vault, and stay untouched.
TEST_F(DamagedDatabase, EntriesThatNoRowNamesAreReportedNotHidden) {
    ASSERT_EQ(::truncate(vault::db_path().c_str(), 0), 0);
    ASSERT_EQ(error_of(vault::init_vault()), std::nullopt);
    const std::string report = "the vault folder " + vault().string() +
                               " holds 60 entries that no vault record names; they are kept there untouched, and no "
                               "vault command reaches them";
    const std::pair<const char*, const char*> commands[] = {{"vault_list", "Failed to query vault: "},
                                                            {"vault_purge", "Failed to query: "},
                                                            {"vault_purge_all", "Failed to query: "}};
    for (const auto& [command, prefix] : commands) {
        auto reply = lib::handle_request({command, platform::Json::object()});
        EXPECT_EQ(reply.json, platform::dump(prefix + report)) << command;
    }
    EXPECT_EQ(vault_entries(home.path()).size(), 60u);
    // One entry of them and one that has its row: still reported, by what has no row.
    for (int i = 1; i < 60; ++i) fs::remove(vault() / vault_entries(home.path()).back());
    write_file(home / "Downloads/new.txt", "new");
    moved(home / "Downloads/new.txt");
    EXPECT_EQ(error_of(vault::list_vault()),
              std::optional<std::string>("Failed to query vault: the vault folder " + vault().string() +
                                         " holds 1 entry that no vault record names; it is kept there "
                                         "untouched, and no vault command reaches it"));
}

}  // namespace
