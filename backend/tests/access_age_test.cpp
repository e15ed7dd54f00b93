// Access ages as the scan and the old-app finder found them: reading an item must neither
// change the age reported for it nor make it look just used to the next look.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "largefiles/largefiles.h"
#include "platform/json.h"
#include "platform/process.h"
#include "scan_test_fixture.h"
#include "scanner/dir_scan.h"
#include "scanner/scan.h"
#include "test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

struct Times {
    timespec atime, mtime;
};

Times times_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return {st.st_atim, st.st_mtim};
}

bool same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// A clean repository with a sub-folder, every folder last read and changed long ago.
void idle_repo(const fs::path& dir, std::int64_t access_days) {
    make_sparse(dir / "src/lib/data.bin", 2 * MiB);
    scan_fixture::make_repo(dir, false);
    for (const auto& p : {dir / "src/lib", dir / "src", dir}) age_days(p, access_days, access_days + 10);
}

const scanner::ScannedItem* find_item(const scanner::ScanResult& r, const std::string& name) {
    auto it = std::find_if(r.items.begin(), r.items.end(), [&](const auto& i) { return i.name == name; });
    return it == r.items.end() ? nullptr : &*it;
}

// Runs veltrane-cmd as the unprivileged user "nobody"; absent when that is not possible here.
std::optional<platform::Json> run_as_nobody(const std::vector<std::string>& args) {
    std::vector<std::string> full = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", VELTRANE_CMD};
    full.insert(full.end(), args.begin(), args.end());
    auto r = platform::SystemRunner().run_real("setpriv", full);
    if (!r.started || !r.exit_code || *r.exit_code != 0) return std::nullopt;
    return platform::Json::parse(r.output, nullptr, false);
}

}  // namespace

TEST(AccessAges, ScanReportsAnIdleProjectAsIdleAndLeavesItsTimes) {
    if (!scan_fixture::git_available()) GTEST_SKIP() << "git is not installed";
    TempDir t;
    ScopedEnv home("HOME", (t / "home").string());
    ScopedEnv config("XDG_CONFIG_HOME", (t / "config").string());
    const fs::path repo = t / "home/Documents/old-project";
    idle_repo(repo, 400);
    const std::vector<fs::path> folders = {repo, repo / "src", repo / "src/lib", repo / ".git", repo / ".git/objects"};
    std::vector<Times> before;
    for (const auto& f : folders) before.push_back(times_of(f));

    CannedRunner runner;
    platform::ScopedRunner scoped(runner);
    // Twice: the first scan must not make the project look used to the second.
    for (int scan = 0; scan < 2; ++scan) {
        SCOPED_TRACE(scan);
        const auto result = scanner::perform_scan();
        const auto* item = find_item(result, "old-project");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->last_accessed_days, 400u);
        EXPECT_EQ(item->verdict, "📦 ARCHIVE — Move to external drive");
        for (std::size_t i = 0; i < folders.size(); ++i) {
            const Times now = times_of(folders[i]);
            EXPECT_TRUE(same(now.atime, before[i].atime)) << folders[i];
            EXPECT_TRUE(same(now.mtime, before[i].mtime)) << folders[i];
        }
    }
}

// A repository copied with `cp -a` keeps its index, whose metadata no longer match the
// copied files (new inodes and change times): the Git check reads every tracked file to
// compare it. A clip last watched in 2023 must still show as last watched in 2023.
TEST(AccessAges, AScanLeavesTheAccessTimesOfACopiedRepository) {
    if (!scan_fixture::git_available()) GTEST_SKIP() << "git is not installed";
    TempDir t;
    ScopedEnv home("HOME", (t / "home").string());
    ScopedEnv config("XDG_CONFIG_HOME", (t / "config").string());
    const fs::path original = t / "original";
    make_sparse(original / "clip.mp4", 2 * MiB);
    write_file(original / "notes/plan.txt", "plan\n");
    write_file(original / ".gitignore", "*.log\n");
    scan_fixture::make_repo(original, false);
    const fs::path copy = t / "home/Movies/project";
    fs::create_directories(copy.parent_path());
    ASSERT_TRUE(platform::SystemRunner().run_real("cp", {"-a", original.string(), copy.string()}).succeeded());

    constexpr std::int64_t k2023 = 1685577600;  // 2023-06-01
    const timespec long_ago[2] = {{k2023, 0}, {0, UTIME_OMIT}};
    std::vector<fs::path> entries = {copy};
    for (const auto& e : fs::recursive_directory_iterator(copy)) entries.push_back(e.path());
    for (const auto& e : entries) ::utimensat(AT_FDCWD, e.c_str(), long_ago, AT_SYMLINK_NOFOLLOW);

    const auto before = largefiles::find_large_files(1);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(before[0].name, "clip.mp4");
    ASSERT_GT(before[0].last_accessed_days, 900u);

    CannedRunner runner;
    platform::ScopedRunner scoped(runner);
    const auto result = scanner::perform_scan();
    const auto* item = find_item(result, "project");
    ASSERT_NE(item, nullptr);
    EXPECT_NE(item->verdict, "🚫 NO — Has uncommitted code changes");  // read, and found clean

    const auto after = largefiles::find_large_files(1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].last_accessed_days, before[0].last_accessed_days);
    for (const auto& e : entries) {
        struct stat st {};
        ASSERT_EQ(::lstat(e.c_str(), &st), 0) << e;
        EXPECT_EQ(st.st_atim.tv_sec, k2023) << e << " was read";
    }
}

TEST(AccessAges, TheWalkReadsTheAgeBeforeItOpensTheFolder) {
    // The advisor and the item take the age the walk read first, not one read afterwards.
    TempDir t;
    make_sparse(t / "f/a", 2 * MiB);
    age_days(t / "f", 200, 300);
    const auto walk = scanner::walk_directory_once(t / "f");
    ASSERT_TRUE(walk.access_age.has_value());
    EXPECT_EQ(*walk.access_age, 200u);
    EXPECT_FALSE(scanner::walk_directory_once(t / "missing").access_age->has_value());
}

// Another owner's items: the process cannot read them without moving their access times
// (O_NOATIME and putting the time back are both refused), so the age is read first.
TEST(AccessAges, OtherOwnersItemsAreReportedWithTheAgeTheyHad) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to make items of another owner";
    if (!scan_fixture::git_available()) GTEST_SKIP() << "git is not installed";
    TempDir t;
    fs::permissions(t.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    ScopedEnv home("HOME", (t / "home").string());
    ScopedEnv config("XDG_CONFIG_HOME", (t / "config").string());
    if (!run_as_nobody({"list_volumes"}).has_value()) GTEST_SKIP() << "cannot run veltrane-cmd as nobody here";

    // Root's project in a home that nobody scans.
    const fs::path repo = t / "home/Documents/old-project";
    idle_repo(repo, 400);
    // Root's bundle, 200 days idle, and a second entry that leads to it.
    const fs::path apps = t / "Applications";
    make_sparse(apps / "Old.app/Contents/MacOS/old", 3 * MiB);
    fs::create_symlink(apps / "Old.app", apps / "Alias.app");
    age_days(apps / "Old.app", 200, 250);

    auto scan = run_as_nobody({"scan_storage"});
    ASSERT_TRUE(scan.has_value());
    const platform::Json* item = nullptr;
    for (const auto& i : (*scan)["items"])
        if (i["name"] == "old-project") item = &i;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ((*item)["last_accessed_days"], 400);
    EXPECT_EQ((*item)["verdict"], "📦 ARCHIVE — Move to external drive");

    auto old = run_as_nobody({"--applications", apps.string(), "find_old_apps", R"({"daysThreshold":100})"});
    ASSERT_TRUE(old.has_value());
    ASSERT_EQ(old->size(), 2u) << old->dump();
    for (const auto& app : *old) EXPECT_EQ(app["last_opened_days"], 200) << app.dump();
}
