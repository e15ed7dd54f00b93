// The folder of the vault and the storage history when no home folder is known: the shared
// temporary folder, where any user may have made .veltrane first. Both stores use it only
// as a private folder of this user's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "forecast/history.h"
#include "lib/commands.h"
#include "platform/folders.h"
#include "test_support.h"
#include "vault/store.h"

using namespace testing_support;

namespace {

class StoreFolder : public ::testing::Test {
protected:
    StoreFolder() {
        platform::SystemRoots r = platform::roots();
        r.tmp = tmp.path();
        roots.emplace(std::move(r));
    }
    static lib::Reply call(const std::string& name, platform::Json args = platform::Json::object()) {
        return lib::handle_request({name, std::move(args)});
    }
    static platform::Json snapshot() { return {{"usedBytes", 1}, {"freeBytes", 2}, {"totalBytes", 3}}; }
    std::uint32_t mode_of(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }

    TempDir tmp;
    const fs::path dir = tmp / ".veltrane";
    ScopedEnv no_home{"HOME", std::nullopt};
    platform::ScopedUserLookup no_entry{[] { return std::optional<platform::UserEntry>(); }};
    std::optional<platform::ScopedRoots> roots;
};

}  // namespace

TEST_F(StoreFolder, WithoutAHomeFolderAPrivateFolderInTmpIsMadeAndKept) {
    EXPECT_EQ(vault::veltrane_dir(), dir);
    EXPECT_EQ(forecast::db_path(), dir / "history.db");
    EXPECT_EQ(error_of(vault::init_vault()), std::nullopt);
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_TRUE(call("vault_list").ok);
    EXPECT_TRUE(call("record_storage_snapshot", snapshot()).ok);
    EXPECT_TRUE(fs::exists(dir / "vault.db"));
    EXPECT_TRUE(fs::exists(dir / "history.db"));
    // Ours, but opened up meanwhile: closed again before it is used.
    fs::permissions(dir, fs::perms::all);
    EXPECT_TRUE(call("vault_list").ok);
    EXPECT_EQ(mode_of(dir), 0700u);
}

TEST_F(StoreFolder, WithoutAHomeFolderWhatElseStandsInTmpIsRefused) {
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"a link to a folder of ours",
         [&] {
             fs::create_directories(tmp / "ours");
             fs::create_directory_symlink(tmp / "ours", dir);
         },
         dir.string() + " is not a folder"},
        {"a file", [&] { write_file(dir, "x"); }, dir.string() + " is not a folder"},
    };
    // Where CI runs (as root); another user's folder cannot be made otherwise.
    if (running_as_root()) {
        cases.push_back({"another user's folder",
                         [&] {
                             fs::create_directories(dir);
                             fs::permissions(dir, fs::perms::all);
                             ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
                         },
                         dir.string() + " belongs to another user"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::remove_all(tmp / "ours");
        c.make();
        EXPECT_EQ(error_of(vault::init_vault()), "Failed to create vault dir: " + c.reason);
        EXPECT_EQ(call("vault_restore", {{"id", 1}}).json, platform::Json("Failed to open DB: " + c.reason).dump());
        const fs::path item = tmp / "item.txt";
        write_file(item, "kept");
        EXPECT_EQ(call("vault_move", {{"path", item.string()}, {"retentionDays", 1}, {"category", "Downloads"}}).json,
                  platform::Json("Failed to open DB: " + c.reason).dump());
        EXPECT_TRUE(fs::exists(item));
        EXPECT_EQ(error_of(forecast::init_history()), "Failed to create dir: " + c.reason);
        EXPECT_EQ(call("record_storage_snapshot", snapshot()).json, platform::Json("DB error: " + c.reason).dump());
        // Nothing was made in it.
        const fs::path inside = fs::is_symlink(dir) ? tmp / "ours" : dir;
        if (fs::is_directory(inside)) {
            EXPECT_TRUE(fs::is_empty(inside));
        }
    }
}
