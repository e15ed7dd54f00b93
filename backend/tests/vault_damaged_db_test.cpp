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

}  // namespace
