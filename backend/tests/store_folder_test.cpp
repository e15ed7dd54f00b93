// The folder of the vault and the storage history when no home folder is known: the shared
// temporary folder, where any user may have made .veltrane first. Both stores use it only
// as a private folder of this user's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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
        // Ours, but open to others: what they put in it meanwhile would stay, so it is not
        // narrowed and used but refused, and left as it is.
        {"a folder of ours open to others",
         [&] {
             fs::create_directories(dir);
             fs::permissions(dir, fs::perms::all);
         },
         dir.string() + " is open to other users (mode 777)"},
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
        // Left by another user while it was open, found after it was narrowed.
        cases.push_back({"a private folder of ours holding another user's link",
                         [&] {
                             fs::create_directories(dir);
                             fs::permissions(dir, fs::perms::owner_all);
                             fs::create_directories(tmp / "theirs");
                             fs::create_directory_symlink(tmp / "theirs", dir / "vault");
                             ASSERT_EQ(::lchown((dir / "vault").c_str(), 65534, 65534), 0);
                         },
                         dir.string() + " holds vault, which belongs to another user"});
    }
    auto listing = [&](const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::remove_all(tmp / "ours");
        fs::remove_all(tmp / "theirs");
        c.make();
        const auto mode_before = fs::is_directory(fs::symlink_status(dir)) ? mode_of(dir) : 0u;
        const fs::path inside = fs::is_symlink(dir) ? tmp / "ours" : dir;
        const auto before = listing(inside);
        EXPECT_EQ(error_of(vault::init_vault()), "Failed to create vault dir: " + c.reason);
        EXPECT_EQ(call("vault_restore", {{"id", 1}}).json, platform::Json("Failed to open DB: " + c.reason).dump());
        const fs::path item = tmp / "item.txt";
        write_file(item, "kept");
        EXPECT_EQ(call("vault_move", {{"path", item.string()}, {"retentionDays", 1}, {"category", "Downloads"}}).json,
                  platform::Json("Failed to open DB: " + c.reason).dump());
        EXPECT_TRUE(fs::exists(item));
        EXPECT_EQ(error_of(forecast::init_history()), "Failed to create dir: " + c.reason);
        EXPECT_EQ(call("record_storage_snapshot", snapshot()).json, platform::Json("DB error: " + c.reason).dump());
        // Nothing was made in it, nor in what it leads to, and it keeps its mode.
        EXPECT_EQ(listing(inside), before);
        EXPECT_TRUE(!fs::exists(tmp / "theirs") || fs::is_empty(tmp / "theirs"));
        if (mode_before) {
            EXPECT_EQ(mode_of(dir), mode_before);
        }
    }
}
