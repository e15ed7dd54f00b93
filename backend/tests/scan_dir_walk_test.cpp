// The measurement of one top-level folder: sums, five largest, newest time, depth limit,
// links, and the git probe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "platform/clock.h"
#include "platform/walker.h"
#include "scanner/dir_scan.h"
#include "scanner/folder_walk.h"
#include "scan_test_fixture.h"
#include "test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Builds small folder trees out of sparse files in temporary directories, measures them, and
// compares the result with numbers worked out by hand or with a second measurement. The parallel
// measure_folder is held against reference_measure, a plain one-thread walk, while the other tests
// call walk_directory_once and read the finished fields. Listing order decides ties, so expected
// orders are read from the file system instead of assumed. The git test makes its repositories
// first and installs a recording runner afterwards. Sizes here are in decimal megabytes.
constexpr std::uint64_t MB = 1000 * 1000;

// The measurement as a sequential depth-first walk gives it, file by file.
scanner::FolderMeasure reference_measure(const fs::path& folder, std::size_t depth) {
    // Files go into the same FolderMeasure type that the scanner returns, so adding up and ranking
    // follow one rule on both sides. What the comparison tests is whether splitting the walk among
    // workers changes the outcome.
    scanner::FolderMeasure m;
    platform::Walker walker(folder, depth);
    while (auto item = walker.next()) {
        // An item without an entry carries nothing to measure, and folders add no size of their
        // own, so both are passed over before the metadata is read.
        if (!item->entry || !item->entry->is_file()) continue;
        const auto& meta = item->entry->metadata();
        std::optional<scanner::FileTime> t;
        if (meta) t = scanner::FileTime{meta->modified.seconds, meta->modified.nanoseconds};
        // A file whose metadata cannot be read still counts as one file, with size 0 and no time,
        // so file_count may grow while total_size stays put.
        m.add_file(item->entry->path.filename().native(), meta ? meta->size : 0, t);
    }
    return m;
}

}  // namespace

TEST(ScanFolderWalk, ParallelWalkKeepsWalkOrderResults) {
    // Many equal sizes spread over nested folders: the five largest must be the ones a
    // sequential walk in listing order keeps, whatever order the workers finish in.
    TempDir t;
    // The fixed seed gives the same tree on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<fs::path> dirs = {t / "root"};
    for (int i = 0; i < 60; ++i) {
        // The parent is drawn from the folders made so far, with the root as the first, so some
        // branches grow deep while others stay flat.
        fs::path parent = dirs[rng() % dirs.size()];
        dirs.push_back(parent / ("d" + std::to_string(i)));
        fs::create_directories(dirs.back());
    }
    // 300 stands three times among six values, so about half of the 400 files share the largest
    // size. All five places are therefore decided by ties, where a wrong merge order shows.
    const std::uint64_t sizes[] = {100, 200, 300, 300, 300, 50};
    for (int i = 0; i < 400; ++i) {
        fs::path p = dirs[rng() % dirs.size()] / ("f" + std::to_string(i));
        make_sparse(p, sizes[rng() % 6]);
        set_times(p, 1000000000, 1000000000 + static_cast<std::int64_t>(rng() % 100000));
    }
    // Thread timing differs from run to run, and one round could come out in the right order by
    // luck.
    for (int round = 0; round < 5; ++round) {
        auto got = scanner::measure_folder(t / "root", 20);
        auto want = reference_measure(t / "root", 20);
        EXPECT_EQ(got.total_size, want.total_size);
        // The literal count catches the case where both walks miss the same files and so agree
        // with each other.
        EXPECT_EQ(got.file_count, 400u);
        EXPECT_EQ(got.file_count, want.file_count);
        ASSERT_TRUE(got.newest && want.newest);
        EXPECT_EQ(got.newest->sec, want.newest->sec);
        EXPECT_EQ(got.largest_files, want.largest_files);
    }
}

TEST(ScanFolderWalk, FiveLargestTiesKeepTheFirstMet) {
    TempDir t;
    const fs::path f = t / "f";
    // Six files compete for five places: f6 drops out of the ranking but stays in the sums, 10 + 9
    // + 9 + 8 + 7 + 6 = 49 MB over 6 files.
    const std::pair<const char*, std::uint64_t> files[] = {{"a10", 10 * MB}, {"b9", 9 * MB}, {"c9", 9 * MB},
                                                           {"d8", 8 * MB},   {"e7", 7 * MB}, {"f6", 6 * MB}};
    for (auto [name, size] : files) make_sparse(f / name, size);
    auto r = scanner::walk_directory_once(f);
    ASSERT_EQ(r.largest_files.size(), 5u);
    // Whichever of b9 and c9 the directory lists first must rank first. Names give no clue, since
    // a file system may list them in either order.
    std::vector<std::string> nines;
    for (const auto& n : scan_fixture::listing_order(f))
        if (n == "b9" || n == "c9") nines.push_back(n);
    const std::vector<std::pair<std::string, std::uint64_t>> want = {
        {"a10", 10 * MB}, {nines[0], 9 * MB}, {nines[1], 9 * MB}, {"d8", 8 * MB}, {"e7", 7 * MB}};
    EXPECT_EQ(r.largest_files, want);
    EXPECT_EQ(r.total_size, 49 * MB);
    EXPECT_EQ(r.file_count, 6u);
}

TEST(ScanFolderWalk, WhatCountsAsAFile) {
    TempDir t;
    const fs::path f = t / "f";
    make_sparse(f / "real.bin", 3000);
    // The targets outside the folder are far larger than its content, so following a single link
    // would push the total from about 3 kB to 50 MB or more.
    make_sparse(t / "outside.bin", 50 * MB);
    fs::create_directories(t / "outside-dir");
    make_sparse(t / "outside-dir" / "x", 70 * MB);
    fs::create_symlink(t / "outside.bin", f / "link-to-file");
    fs::create_symlink(t / "outside-dir", f / "link-to-dir");
    fs::create_symlink(t / "missing", f / "broken");
    // A FIFO has a directory entry but is no regular file. Opening it for reading in the usual
    // blocking way would hang until a writer came.
    ASSERT_EQ(mkfifo((f / "fifo").c_str(), 0644), 0);
    fs::create_directories(f / "empty" / "deeper");
    // Ten directory levels below the folder hold files at depths 1 to 21: only depth 20
    // and above are met.
    fs::path deep = f / "deep";
    // The file named at2 lies in f/deep, two levels below f, and every further "n" adds one level,
    // so the number in a name is its depth. at2 to at20 are 19 files of one byte each; at21 lies
    // past the limit.
    for (int depth = 2; depth <= 21; ++depth) {
        make_sparse(deep / ("at" + std::to_string(depth)), 1);
        deep /= "n";
    }
    auto r = scanner::walk_directory_once(f);
    EXPECT_EQ(r.total_size, 3000u + 19u);
    EXPECT_EQ(r.file_count, 1u + 19u);
    EXPECT_FALSE(r.has_git);

    // The folder itself given as a link is entered.
    fs::create_symlink(f, t / "via-link");
    EXPECT_EQ(scanner::walk_directory_once(t / "via-link").total_size, 3019u);
}

TEST(ScanFolderWalk, EmptyAndMissingFolders) {
    TempDir t;
    fs::create_directories(t / "only-dirs" / "a" / "b");
    fs::create_symlink(t / "nowhere", t / "only-dirs" / "dangling");
    // A folder that does not exist gives the same empty measurement as one without files: no
    // error, and no age rather than an age of zero.
    for (const fs::path& p : {t / "only-dirs", t / "missing"}) {
        auto r = scanner::walk_directory_once(p);
        EXPECT_EQ(r.total_size, 0u) << p;
        EXPECT_EQ(r.file_count, 0u);
        EXPECT_TRUE(r.largest_files.empty());
        EXPECT_FALSE(r.days_since_modified);
    }
}

TEST(ScanFolderWalk, DaysSinceModifiedFromTheNewestFile) {
    TempDir t;
    const auto now = platform::TimePoint(std::chrono::seconds(2'000'000'000));
    // With the clock held still, the cases one second either side of a day boundary cannot tip
    // over while the test runs.
    platform::ScopedClock clock(now);
    const std::int64_t n = 2'000'000'000;
    struct Case {
        const char* name;
        std::vector<std::int64_t> mtimes;
        std::optional<std::uint64_t> days;
    };
    // Days are whole days rounded down, taken from the newest file alone: 3 * 86400 + 5 seconds
    // gives 3, and 86399 seconds gives 0. A newest file in the future gives no value, and the
    // ten-day-old file beside it is not used instead.
    const std::vector<Case> cases = {
        {"newest counts", {n - 40 * 86400, n - 3 * 86400 - 5, n - 100 * 86400}, 3},
        {"just under a day", {n - 86399}, 0},
        {"exactly a day", {n - 86400}, 1},
        {"newest in the future", {n - 10 * 86400, n + 60}, std::nullopt},
    };
    for (const auto& c : cases) {
        fs::path f = t / c.name;
        for (std::size_t i = 0; i < c.mtimes.size(); ++i) {
            // Every file gets its own subfolder, so the newest time has to be carried across
            // folders and not just found within one listing.
            fs::path p = f / ("sub" + std::to_string(i)) / "file";
            make_sparse(p, 10);
            // The access time is set to the current moment, so code reading the wrong one of the
            // two times would answer 0 where 3 or 1 is expected.
            set_times(p, n, c.mtimes[i]);
        }
        EXPECT_EQ(scanner::walk_directory_once(f).days_since_modified, c.days) << c.name;
    }
}

TEST(ScanFolderWalk, GitProbe) {
    if (!scan_fixture::git_available()) GTEST_SKIP() << "git is not installed";
    TempDir t;
    // Git reads user settings from HOME and XDG_CONFIG_HOME. Pointing both into the temporary
    // folder keeps the settings of whoever runs the tests out of the result.
    ScopedEnv home("HOME", t.path().string());
    ScopedEnv config("XDG_CONFIG_HOME", (t / "config").string());
    scan_fixture::make_repo(t / "clean", false);
    scan_fixture::make_repo(t / "dirty", true);
    write_file(t / "gitfile" / ".git", "gitdir: /nowhere\n");  // a .git file counts as a repository marker
    fs::create_directories(t / "plain");
    // This .git is an empty folder. Reached through the link in "linked", it is enough for
    // has_git, while the dangling link in "broken" is not.
    fs::create_directories(t / "elsewhere" / ".git");
    fs::create_directories(t / "linked");
    fs::create_symlink(t / "elsewhere" / ".git", t / "linked" / ".git");
    fs::create_directories(t / "broken");
    fs::create_symlink(t / "gone", t / "broken" / ".git");

    // The check runs in-process: no program is started for it.
    CannedRunner runner;
    // Installed after the repositories are made, so runner.calls holds just what the probe itself
    // would start.
    platform::ScopedRunner scoped(runner);
    struct Case {
        const char* folder;
        bool has_git;
        bool dirty;
    };
    // A marker that leads to no usable repository, as in "gitfile" and "linked", still sets
    // has_git but leaves git_dirty false.
    for (auto c : std::vector<Case>{{"clean", true, false},
                                    {"dirty", true, true},
                                    {"gitfile", true, false},
                                    {"plain", false, false},
                                    {"linked", true, false},
                                    {"broken", false, false}}) {
        auto r = scanner::walk_directory_once(t / c.folder);
        EXPECT_EQ(r.has_git, c.has_git) << c.folder;
        EXPECT_EQ(r.git_dirty, c.dirty) << c.folder;
    }
    EXPECT_TRUE(runner.calls.empty());
}
