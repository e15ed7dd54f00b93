/*
 * Checks the privacy scan against a throwaway home folder. A test lays out files, folders or links
 * below the temporary directory that HOME points to, then runs the scan, either directly or as the
 * "scan_privacy" request, and compares the records it gets back. The places are found again on
 * each call, so the files must exist before the scan starts. Between them the tests fix the texts,
 * the sizes, the sorting, the treatment of links and the JSON form.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/commands.h"
#include "privacy/privacy_scan.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

const char* const kSharedFileList = "Library/Application Support/com.apple.sharedfilelist";
const char* const kChromeHistory = "Library/Application Support/Google/Chrome/Default/History";
const char* const kSafariHistory = "Library/Safari/History.db";
const char* const kChromeCookies = "Library/Application Support/Google/Chrome/Default/Cookies";
const char* const kSuggestions = "Library/Suggestions";
const char* const kThumbnails = "Library/Caches/com.apple.QuickLook.thumbnailcache";

class Privacy : public ::testing::Test {
protected:
    // Must stay declared before env: members are initialised in declaration order, and env's
    // initialiser reads home.path().
    TempDir home;
    ScopedEnv env{"HOME", home.path().string()};

    // Joins category and app because the app alone is ambiguous: Google Chrome stands for both its
    // history and its cookies.
    std::vector<std::string> categories_and_apps() {
        std::vector<std::string> out;
        for (const auto& item : privacy::scan_privacy()) out.push_back(item.category + "/" + item.app);
        return out;
    }
};

}  // namespace

TEST_F(Privacy, AllSixPlacesWithTheirTextsLargestFirst) {
    // The folder's size is the sum of the files at every depth: 1 MiB here plus 5 bytes under sub
    // gives the 1048581 expected below.
    make_sparse(home / kSharedFileList / "com.apple.LSSharedFileList.RecentDocuments.sfl2", 1 * MiB);
    make_sparse(home / kSharedFileList / "sub/more.sfl2", 5);
    make_sparse(home / kChromeHistory, 40 * MiB);
    make_sparse(home / kSafariHistory, 3 * MiB);
    make_sparse(home / kChromeCookies, 2 * MiB);
    fs::create_directories(home / kSuggestions);
    make_sparse(home / kThumbnails / "index.sqlite", 7 * MiB);

    const auto items = privacy::scan_privacy();
    // Rows stand in the order the scan must return, by falling size (40, 7, 3, 2, 1 MiB + 5, 0),
    // not in the order the files were made.
    struct Expected {
        const char* category;
        const char* app;
        const char* place;
        std::uint64_t size;
        const char* description;
        const char* risk;
    } expected[] = {
        {"Browser History", "Google Chrome", kChromeHistory, 40 * MiB, "Complete browsing history with timestamps",
         "High"},
        {"Thumbnails", "QuickLook", kThumbnails, 7 * MiB, "Cached previews of files you've viewed", "Low"},
        {"Browser History", "Safari", kSafariHistory, 3 * MiB, "Complete Safari browsing history", "High"},
        {"Cookies", "Google Chrome", kChromeCookies, 2 * MiB, "Tracking cookies from websites", "High"},
        {"Recent Activity", "macOS", kSharedFileList, 1 * MiB + 5, "List of recently opened files and applications",
         "Medium"},
        // An empty folder is listed with 0 bytes.
        {"Search History", "Spotlight", kSuggestions, 0, "Search suggestions and history", "Low"},
    };
    // ASSERT, not EXPECT: the loop indexes expected by the result's length, so a longer result
    // would read past the array.
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].category, expected[i].category);
        EXPECT_EQ(items[i].app, expected[i].app);
        EXPECT_EQ(items[i].description, expected[i].description);
        EXPECT_EQ(items[i].size_bytes, expected[i].size);
        EXPECT_EQ(items[i].path, (home.path() / expected[i].place).string());
        EXPECT_EQ(items[i].risk_level, expected[i].risk);
    }
}

// The files are made in the reverse of the expected order, so neither creation order nor an
// alphabetical sort would pass.
TEST_F(Privacy, EqualSizesKeepTheTableOrder) {
    make_sparse(home / kSafariHistory, 40 * MiB);
    make_sparse(home / kChromeHistory, 40 * MiB);
    make_sparse(home / kSharedFileList / "a", 40 * MiB);
    EXPECT_EQ(categories_and_apps(), (std::vector<std::string>{"Recent Activity/macOS", "Browser History/Google Chrome",
                                                               "Browser History/Safari"}));
}

TEST_F(Privacy, LinksAreFollowedForFilesButNotInsideFolders) {
    make_sparse(home / "elsewhere/history", 10 * MiB);
    // create_symlink does not make parent folders, so they have to exist first.
    fs::create_directories((home / kChromeHistory).parent_path());
    fs::create_symlink(home / "elsewhere/history", home / kChromeHistory);
    fs::create_directories(home / kSuggestions);
    // The target holds 10 MiB, yet Spotlight must report 0: a link met inside a folder adds
    // nothing to its size.
    fs::create_symlink(home / "elsewhere/history", home / kSuggestions / "link");
    // A dangling link is a place that cannot be reached.
    fs::create_directories(home / "Library/Safari");
    fs::create_symlink(home / "nowhere", home / kSafariHistory);

    const auto items = privacy::scan_privacy();
    // Three places are laid out but two are reported; Safari's dangling link drops out instead of
    // showing up with 0 bytes.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].app, "Google Chrome");
    EXPECT_EQ(items[0].size_bytes, 10 * MiB);
    EXPECT_EQ(items[1].app, "Spotlight");
    EXPECT_EQ(items[1].size_bytes, 0u);
}

TEST_F(Privacy, NothingThereGivesAnEmptyArray) {
    auto reply = lib::handle_request({"scan_privacy"});
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "[]");
}

TEST_F(Privacy, CommandWritesTheRecordsInKeyOrder) {
    make_sparse(home / kChromeCookies, 1234);
    auto reply = lib::handle_request({"scan_privacy"});
    ASSERT_TRUE(reply.ok);
    // Compared as text, so a change in key order or spacing fails. The path is spliced in as it
    // is, which holds only while the temporary directory's name needs no JSON escaping.
    EXPECT_EQ(reply.json,
              "[{\"category\":\"Cookies\",\"app\":\"Google Chrome\",\"description\":\"Tracking cookies "
              "from websites\",\"size_bytes\":1234,\"path\":\"" +
                  (home.path() / kChromeCookies).string() + "\",\"risk_level\":\"High\"}]");
}
