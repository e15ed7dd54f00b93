/*
 * Checks how launch agents are collected from the user's Library folder and the system one,
 * classified as needed or third-party, and ordered. Both folders are redirected into a temporary
 * directory, through HOME and the library root, before the items are requested. The result is then
 * read by index ranges: user third-party, system third-party, user Apple, system Apple. Rows
 * within a range are compared as a set, and the order of the user's entries is checked separately
 * against a fresh directory listing. The last test goes through the command layer and expects an
 * empty JSON list when there is no folder to read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <set>

#include "lib/commands.h"
#include "platform/folders.h"
#include "startup/launch_agents.h"
#include "test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::string row(const startup::StartupItem& i) {
    return i.name + "|" + (i.necessary ? "needed" : "other") + "|" + i.reason;
}

// Sorted listing order is not promised; compare the rows of one folder as a set.
std::multiset<std::string> rows_of(const std::vector<startup::StartupItem>& items, std::size_t from, std::size_t to) {
    // A multiset keeps duplicates, so an item returned twice would show up. The range is half open
    // and has to lie within items.
    std::multiset<std::string> out;
    for (std::size_t i = from; i < to; ++i) out.insert(row(items[i]));
    return out;
}

}  // namespace

TEST(StartupItems, TwoFoldersTestedAndSorted) {
    TempDir t;
    ScopedEnv home("HOME", t.path().string());
    const fs::path user = t / "Library/LaunchAgents";
    const fs::path system = t / "SystemLibrary/LaunchAgents";
    // Six entries count here: the four names ending in lower-case .plist with text before it, the
    // bare .plist, and the folder made below. The names .PLIST, .plist.bak and .txt are left out.
    // Each .plist is cut from the name, so net.tool.plist.plist becomes net.tool and .plist
    // becomes empty.
    for (auto name : {"com.apple.user.plist", "com.pineapple.sync.plist", "com.Apple.x.plist", "net.tool.plist.plist",
                      ".plist", "com.other.PLIST", "com.other.plist.bak", "notes.txt"})
        write_file(user / name, "");
    fs::create_directories(user / "folder.plist");  // the kind of entry is not examined
    for (auto name : {"com.apple.sys.plist", "com.pineapple.sync.plist", "org.vendor.plist"})
        write_file(system / name, "");
    // Starts from the current roots so that only the library folder changes.
    platform::SystemRoots roots = platform::roots();
    roots.library = t / "SystemLibrary";
    platform::ScopedRoots scoped(roots);

    auto items = startup::get_startup_items();
    ASSERT_EQ(items.size(), 9u);
    const std::string user_other = "other|Third-party background service";
    const std::string system_other = "other|Third-party startup item — may slow boot";
    // The user's third-party items, then the system's, then the Apple ones in the same order.
    EXPECT_EQ(rows_of(items, 0, 4), (std::multiset<std::string>{"com.Apple.x|" + user_other, "net.tool|" + user_other,
                                                                "|" + user_other, "folder|" + user_other}));
    EXPECT_EQ(rows_of(items, 4, 6),
              (std::multiset<std::string>{"com.pineapple.sync|" + system_other, "org.vendor|" + system_other}));
    // The same file name, com.pineapple.sync.plist, is needed in the user's folder but third-party
    // in the system one, so the two folders are classified by different tests. Case matters as
    // well: com.Apple.x is third-party.
    EXPECT_EQ(rows_of(items, 6, 8), (std::multiset<std::string>{"com.apple.user|needed|Apple system service",
                                                                "com.pineapple.sync|needed|Apple system service"}));
    EXPECT_EQ(row(items[8]), "com.apple.sys|needed|Apple system service");
    // Within each group a folder's entries keep the order in which it lists them.
    std::vector<std::string> listing;
    for (const auto& e : fs::directory_iterator(user)) listing.push_back(e.path().string());
    auto listed_at = [&](const startup::StartupItem& i) {
        return std::find(listing.begin(), listing.end(), i.path) - listing.begin();
    };
    // These two ranges hold the user's items; the listing covers only that folder, so system items
    // cannot be looked up in it.
    for (auto [from, to] : {std::pair{0, 4}, std::pair{6, 8}})
        for (int i = from + 1; i < to; ++i) EXPECT_LT(listed_at(items[i - 1]), listed_at(items[i])) << items[i].path;
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].item_type, "LaunchAgent");
        EXPECT_TRUE(items[i].enabled);
        const bool in_system = (i >= 4 && i < 6) || i == 8;
        EXPECT_EQ(fs::path(items[i].path).parent_path(), in_system ? system : user) << items[i].path;
    }
    // Compares the serialized text, which fixes the field names and their order as well as the
    // values.
    EXPECT_EQ(platform::dump(platform::Json(items[8])),
              R"({"name":"com.apple.sys","path":")" + (system / "com.apple.sys.plist").string() +
                  R"(","item_type":"LaunchAgent","enabled":true,"necessary":true,"reason":"Apple system service"})");
}

TEST(StartupItems, MissingFoldersGiveNothing) {
    TempDir t;
    platform::SystemRoots roots = platform::roots();
    roots.library = t / "nowhere";
    platform::ScopedRoots scoped(roots);
    ScopedEnv home("HOME", (t / "empty-home").string());
    EXPECT_EQ(lib::handle_request({"get_startup_items"}).json, "[]");
    // A file where the folder should be lists nothing either.
    write_file(t / "empty-home/Library/LaunchAgents", "");
    EXPECT_EQ(lib::handle_request({"get_startup_items"}).json, "[]");
}
