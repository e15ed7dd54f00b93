// The 23 scan targets.
#include <gtest/gtest.h>

#include <map>

#include "platform/folders.h"
#include "scanner/targets.h"

TEST(ScanTargets, RowsForAHomeFolder) {
    auto targets = scanner::get_scan_targets("/Users/default");
    // The checks below address rows by position up to index 22, so a wrong count has to stop the
    // test first. Adding or moving a target means renumbering them.
    ASSERT_EQ(targets.size(), 23u);
    EXPECT_EQ(targets[0].path, "/Users/default/Library/Caches");
    EXPECT_EQ(targets[0].name, "Caches");
    EXPECT_EQ(targets[4].path, "/Users/default/Library/Developer/Xcode/DerivedData");
    EXPECT_EQ(targets[10].path, "/Users/default/.cargo/registry");
    EXPECT_EQ(targets[13].path, "/Users/default/Library/Containers/com.utmapp.UTM/Data/Documents");
    // The only row checked here whose path comes from the system roots instead of the home folder.
    EXPECT_EQ(targets[21].path, platform::roots().applications);
    EXPECT_EQ(targets[22].path, "/Users/default/.Trash");

    // 13 categories in order of first appearance; System Data four rows, Developer eight.
    std::vector<std::string> categories;
    std::map<std::string, int> rows;
    for (const auto& t : targets) {
        // The map creates a missing category with 0, so the comparison holds only on its first
        // row; the increment then counts every row.
        if (rows[t.category]++ == 0) categories.push_back(t.category);
    }
    EXPECT_EQ(categories, (std::vector<std::string>{"System Data", "Developer", "Docker", "Virtual Machines", "Mail",
                                                    "Messages", "Music", "Movies", "Downloads", "Documents", "Desktop",
                                                    "Applications", "Trash"}));
    EXPECT_EQ(rows["System Data"], 4);
    EXPECT_EQ(rows["Developer"], 8);
}

TEST(ScanTargets, ApplicationsFolderIsIndependentOfHome) {
    platform::SystemRoots roots;
    roots.applications = "/opt/Apps";
    // Has to be in place before the targets are requested, because the applications path is read
    // from the current roots.
    platform::ScopedRoots scoped(roots);
    for (const char* home : {"/home/ann", "/home/ann/", "relative"}) {
        auto targets = scanner::get_scan_targets(home);
        EXPECT_EQ(targets[21].path, "/opt/Apps");
        EXPECT_EQ(targets[21].category, "Applications");
    }
    // A trailing slash on the home folder leads to the same path as /home/ann.
    EXPECT_EQ(scanner::get_scan_targets("/home/ann/")[0].path, "/home/ann/Library/Caches");
}
