/*
 * Lays out browser cache folders in a temporary home, points HOME at it and checks what
 * detect_browser_caches reports: names, sizes, paths, command lines and order. Some tests go
 * through handle_request to pin the JSON as well. The last test calls dir_size directly, because
 * its rules on links, pipes and missing paths decide which folders appear in the list at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "browser/browser_caches.h"
#include "lib/commands.h"
#include "platform/text.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

// The folder is what gets measured and reported as the path; the command is the shell line shown
// for it. They are kept apart because two rows measure a subfolder while their command names its
// parent.
struct Row {
    const char* browser;
    const char* folder;
    const char* command;
};

// The seven cache folders as a macOS home folder holds them.
const Row kRows[] = {
    {"Google Chrome", "Library/Caches/Google/Chrome", "rm -rf ~/Library/Caches/Google/Chrome"},
    {"Chrome Cache Data", "Library/Application Support/Google/Chrome/Default/Cache",
     "rm -rf ~/Library/Application\\ Support/Google/Chrome/Default/Cache"},
    {"Safari", "Library/Caches/com.apple.Safari", "rm -rf ~/Library/Caches/com.apple.Safari"},
    {"Firefox", "Library/Caches/Firefox/Profiles", "rm -rf ~/Library/Caches/Firefox"},
    {"Brave", "Library/Caches/BraveSoftware/Brave-Browser", "rm -rf ~/Library/Caches/BraveSoftware"},
    {"Arc", "Library/Caches/company.thebrowser.Browser", "rm -rf ~/Library/Caches/company.thebrowser.Browser"},
    {"Microsoft Edge", "Library/Caches/Microsoft Edge", "rm -rf ~/Library/Caches/Microsoft\\ Edge"},
};

class BrowserCaches : public ::testing::Test {
protected:
    // Must stay above env: members are built in the order of declaration, and env takes its value
    // from this path.
    TempDir home;
    ScopedEnv env{"HOME", home.path().string()};
};

}  // namespace

TEST_F(BrowserCaches, AllSevenFoldersAreReportedLargestFirstWithTheirCommandLines) {
    // Sizes chosen so that the order differs from the table's; Chrome and Firefox tie.
    const std::uint64_t sizes[] = {500 * MiB, 3 * MiB, 200 * MiB, 500 * MiB, 7, 1, 40 * MiB};
    // Sizes pair with table rows by index. The folders on the way need not exist beforehand, as
    // make_sparse creates them.
    for (std::size_t i = 0; i < std::size(kRows); ++i) make_sparse(home / kRows[i].folder / "data_0", sizes[i]);

    const auto caches = browser::detect_browser_caches();
    // By size this is 500, 500, 200, 40 and 3 MiB, then 7 bytes and 1 byte. The two entries of 500
    // MiB keep the order they have in the table.
    const char* expected_order[] = {"Google Chrome",     "Firefox", "Safari", "Microsoft Edge",
                                    "Chrome Cache Data", "Brave",   "Arc"};
    // Stops the test on a wrong count, since the loop and the checks on entry 3 index by position.
    ASSERT_EQ(caches.size(), 7u);
    for (std::size_t i = 0; i < caches.size(); ++i) {
        SCOPED_TRACE(caches[i].browser);
        EXPECT_EQ(caches[i].browser, expected_order[i]);
        // The result is sorted by size, so its positions differ from the table's; the name leads
        // back to the row, and the row's index to the expected size.
        const auto row = std::find_if(std::begin(kRows), std::end(kRows),
                                      [&](const Row& r) { return caches[i].browser == r.browser; });
        const auto index = row - std::begin(kRows);
        EXPECT_EQ(caches[i].size_bytes, sizes[index]);
        EXPECT_EQ(caches[i].path, (home.path() / row->folder).string());
        EXPECT_EQ(caches[i].clean_command, row->command);
    }
    // The Edge path has a plain space; only its command line escapes it.
    EXPECT_EQ(caches[3].path.substr(caches[3].path.size() - 14), "Microsoft Edge");
    EXPECT_NE(caches[3].clean_command.find("Microsoft\\ Edge"), std::string::npos);
}

TEST_F(BrowserCaches, FoldersWithoutBytesAreLeftOut) {
    // Only subfolders, only empty files, only a link to a large file: all count nothing.
    fs::create_directories(home / "Library/Caches/Google/Chrome/a/b/c");
    // An existing file of zero length adds nothing, so its folder is dropped just like one without
    // files.
    write_file(home / "Library/Caches/com.apple.Safari/empty", "");
    make_sparse(home / "big.bin", 300 * MiB);
    fs::create_directories(home / "Library/Caches/Microsoft Edge");
    // If the link were followed, this folder would be listed with 300 MiB.
    fs::create_symlink(home / "big.bin", home / "Library/Caches/Microsoft Edge/link");
    // Firefox without its Profiles folder has no entry, however large the parent.
    make_sparse(home / "Library/Caches/Firefox/other/cache", 100 * MiB);

    EXPECT_TRUE(browser::detect_browser_caches().empty());
}

TEST_F(BrowserCaches, NothingThereGivesAnEmptyList) {
    EXPECT_TRUE(browser::detect_browser_caches().empty());
    // No caches is a success with an empty array, not an error or null.
    auto reply = lib::handle_request({"detect_browser_caches"});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "[]");
}

TEST_F(BrowserCaches, CommandAnswersWithTheRecordsInKeyOrder) {
    make_sparse(home / "Library/Caches/com.apple.Safari/c", 2 * MiB);
    auto reply = lib::handle_request({"detect_browser_caches", platform::Json{{"ignored", 1}}});
    ASSERT_TRUE(reply.ok);
    // The whole text is compared, so the order of the keys is fixed too. The size is 2 * 1,048,576
    // = 2097152.
    EXPECT_EQ(reply.json, "[{\"browser\":\"Safari\",\"size_bytes\":2097152,\"path\":\"" + home.path().string() +
                              "/Library/Caches/com.apple.Safari\",\"clean_command\":\"rm -rf "
                              "~/Library/Caches/com.apple.Safari\"}]");
}

TEST(BrowserCachesHome, InvalidUtf8InTheHomePathComesInItsReversibleText) {
    TempDir tmp;
    const fs::path home = tmp.path() / "h\xff";
    make_sparse(home / "Library/Caches/com.apple.Safari/c", 10);
    ScopedEnv env("HOME", home.string());
    const auto caches = browser::detect_browser_caches();
    ASSERT_EQ(caches.size(), 1u);
    // The single byte FF becomes a marker character of three bytes followed by its two hex digits.
    // The literal is split there because a hex escape takes in all hex digits after it and would
    // swallow the "FF".
    EXPECT_EQ(caches[0].path, tmp.path().string() +
                                  "/h\xEF\xB7\x90"
                                  "FF/Library/Caches/com.apple.Safari");
    // Turning the text back must give the exact bytes on disk, or the reported path could not be
    // opened.
    EXPECT_EQ(platform::path_from_text(caches[0].path), home / "Library/Caches/com.apple.Safari");
    EXPECT_EQ(caches[0].clean_command, "rm -rf ~/Library/Caches/com.apple.Safari");
}

TEST(BrowserDirSize, MeasuresRegularFilesOnly) {
    TempDir tmp;
    make_sparse(tmp / "dir/a", 1000);
    make_sparse(tmp / "dir/sub/deeper/b", 24);
    make_sparse(tmp / "outside/big", 5000);
    fs::create_symlink(tmp / "outside/big", tmp / "dir/link-to-file");
    fs::create_directory_symlink(tmp / "outside", tmp / "dir/link-to-dir");
    // A second name for the same 1000 bytes, which makes the total 1000 + 24 + 1000 = 2024.
    fs::create_hard_link(tmp / "dir/a", tmp / "dir/sub/a-again");
    // Opening a pipe for reading without a writer blocks, so a measure that opened what it finds
    // would hang here.
    mkfifo((tmp / "dir/fifo").c_str(), 0644);
    fs::create_directory_symlink(tmp / "dir", tmp / "start-link");
    fs::create_symlink(tmp / "outside/big", tmp / "file-link");

    struct Case {
        const char* path;
        std::uint64_t size;
    } cases[] = {
        {"dir", 2024},  // hard links count each time, links and FIFOs nothing
        {"start-link", 2024},  // a start that links to a folder is followed
        {"file-link", 0},  // a start that links to a file is not a regular file
        {"outside/big", 5000},  // a file measures its own length
        {"missing", 0},
    };
    // A missing path measures 0 and is not reported as an error.
    for (const auto& c : cases) EXPECT_EQ(browser::dir_size(tmp / c.path), c.size) << c.path;
}
