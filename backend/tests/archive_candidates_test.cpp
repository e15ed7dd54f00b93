// Old projects that could be archived.
#include <gtest/gtest.h>

#include "archive/candidates.h"
#include "lib/commands.h"
#include "platform/clock.h"
#include "test_support.h"

namespace {

using namespace testing_support;
using platform::TimePoint;
using std::chrono::seconds;

constexpr std::int64_t kNow = 1768469400;  // 2026-01-15T09:30:00 UTC
constexpr std::int64_t kDay = 86400;

// HOME points into a temporary folder and the clock stands still at kNow, so ages come out as
// exact numbers of days, however long a test takes.
class ArchiveCandidates : public ::testing::Test {
protected:
    TempDir home;
    ScopedEnv env{"HOME", home.path().string()};
    platform::ScopedClock clock{TimePoint{seconds(kNow)}};

    // A project folder of `size` bytes whose newest file is `age` seconds old.
    void project(const std::string& rel, std::uint64_t size, std::int64_t age,
                 const std::string& marker = "package.json") {
        write_file(home / rel / marker, "{}");
        // The marker already holds the 2 bytes of "{}", so both files together make exactly
        // `size`. The subtraction is unsigned: a size below 2 would wrap round to a huge number.
        make_sparse(home / rel / "blob.bin", size - 2);
        set_times(home / rel / marker, kNow - age, kNow - age);
        // One of the two times is set five days further back. A project made with 200 days is
        // still expected to report 200, not 205, so the older time must not decide.
        set_times(home / rel / "blob.bin", kNow - age, kNow - age - 5 * kDay);
    }
    std::vector<archive::ArchiveRecommendation> found() { return archive::find_archive_candidates(); }
};

TEST(ArchiveMarkers, FirstMatchingRowDecides) {
    struct Case {
        std::vector<std::string> names;
        const char* type;
    } cases[] = {
        {{"Cargo.toml", "package.json"}, "Node.js"},
        {{"go.mod", "Makefile"}, "Go"},
        {{"App.xcodeproj"}, "Swift/Xcode"},
        {{"x.xcworkspace", "README"}, "Swift/Xcode"},
        {{"requirements.txt"}, "Python"},
        {{"build.gradle.kts"}, "Java/Kotlin"},
        {{"Gemfile"}, "Ruby"},
        {{"pubspec.yaml"}, "Flutter/Dart"},
        {{"CMakeLists.txt"}, "C/C++"},
        {{"ProjectSettings"}, "Unity"},
        {{"makefile"}, ""},
        {{"xcodeproj.bak", "notes"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(archive::project_type(c.names), c.type);
}

// Ages are in seconds and are cut to whole days before they are compared. 180 days and 23 hours
// still count as 180, so the next status starts at 181 full days, and the strongest one at 366.
TEST(ArchiveMarkers, StatusByAge) {
    struct Case {
        std::uint64_t age;
        const char* status;
    } cases[] = {
        {7776000, "Consider Archiving"},
        {180 * kDay + 23 * 3600, "Consider Archiving"},
        {181 * kDay, "Archive Recommended"},
        {365 * kDay, "Archive Recommended"},
        {366 * kDay, "Strong Archive Recommendation"},
    };
    for (const auto& c : cases) EXPECT_STREQ(archive::status_for_age(c.age), c.status) << c.age;
}

TEST_F(ArchiveCandidates, NoRootsGiveAnEmptyList) {
    EXPECT_EQ(lib::handle_request({"find_archive_candidates", platform::Json::object()}).json, "[]");
}

// The age limit is inclusive and the size limit is not. 7,776,000 seconds are exactly 90 days and
// qualify, while an hour less does not; 50,000,000 bytes are too few and one more byte is enough.
// The three that remain come largest first.
TEST_F(ArchiveCandidates, AgeAndSizeLimits) {
    project("Developer/just-young", 60000000, 7776000 - 3600);
    project("Developer/exactly-90", 60000000, 7776000);
    project("Developer/size-limit", 50000000, 200 * kDay);
    project("Developer/size-over", 50000001, 200 * kDay);
    project("Developer/ancient", 70000000, 400 * kDay, "Cargo.toml");
    auto list = found();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "ancient");
    EXPECT_EQ(list[0].project_type, "Rust");
    EXPECT_EQ(list[0].status, "Strong Archive Recommendation");
    EXPECT_EQ(list[0].last_opened_days, 400u);
    EXPECT_EQ(list[1].name, "exactly-90");
    EXPECT_EQ(list[1].last_opened_days, 90u);
    EXPECT_EQ(list[1].status, "Consider Archiving");
    EXPECT_EQ(list[2].name, "size-over");
    EXPECT_EQ(list[2].size_bytes, 50000001u);
    EXPECT_EQ(list[2].path, (home / "Developer/size-over").string());
    EXPECT_EQ(list[2].status, "Archive Recommended");
    auto json = platform::Json(list[2]);
    EXPECT_EQ(platform::dump(json), platform::dump(platform::Json{{"path", (home / "Developer/size-over").string()},
                                                                  {"name", "size-over"},
                                                                  {"size_bytes", 50000001},
                                                                  {"last_opened_days", 200},
                                                                  {"project_type", "Node.js"},
                                                                  {"status", "Archive Recommended"}}));
}

TEST_F(ArchiveCandidates, WhatIsNotAProject) {
    // Each project here has enough bytes and age to be listed, so only the property under test can
    // keep it out.
    project("Projects/.hidden", 60000000, 200 * kDay);
    // A marker only in a subfolder, and a folder that only groups projects.
    project("Projects/group/inner", 60000000, 200 * kDay);
    // A file from the future among the examined ones.
    project("Projects/future", 60000000, 200 * kDay);
    write_file(home / "Projects/future/later.txt", "x");
    set_times(home / "Projects/future/later.txt", kNow + kDay, kNow + kDay);
    // Only folders and links within three levels.
    write_file(home / "Projects/hollow/go.mod", "");
    // Removing the file leaves its parent folder in place, so a folder can take over the marker's
    // name.
    fs::remove(home / "Projects/hollow/go.mod");
    fs::create_directory(home / "Projects/hollow/go.mod");
    // Large and old enough to qualify, but five levels down, so it cannot supply an age. What lies
    // higher up is only folders and a link, which do not supply one either.
    make_sparse(home / "Projects/hollow/a/b/c/d/deep.bin", 60000000);
    set_times(home / "Projects/hollow/a/b/c/d/deep.bin", kNow - 300 * kDay, kNow - 300 * kDay);
    fs::create_symlink(home / "elsewhere", home / "Projects/hollow/link");
    EXPECT_TRUE(found().empty());
}

// If the fourth level were read, the file from yesterday would make the project one day old and
// drop it from the list. The expected 200 days come from the marker and the blob at the first
// level.
TEST_F(ArchiveCandidates, OnlyTheFirstThreeLevelsJudgeTheAge) {
    project("Code/tool", 60000000, 200 * kDay);
    write_file(home / "Code/tool/a/b/c/fresh.txt", "edited yesterday, four levels down");
    set_times(home / "Code/tool/a/b/c/fresh.txt", kNow - kDay, kNow - kDay);
    auto list = found();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].last_opened_days, 200u);
}

TEST_F(ArchiveCandidates, RootLinksRepeatProjectsAndEqualSizesKeepTheirOrder) {
    project("Developer/one", 60000000, 200 * kDay);
    project("workspace/two", 60000000, 200 * kDay);
    // The same project is now reachable through two roots and is reported under both paths, with
    // no merging. All sizes are equal, so the expected order is that in which the roots are
    // searched: Developer, workspace, src.
    fs::create_directory_symlink(home / "Developer", home / "src");
    auto list = found();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].path, (home / "Developer/one").string());
    EXPECT_EQ(list[1].path, (home / "workspace/two").string());
    EXPECT_EQ(list[2].path, (home / "src/one").string());
}

}  // namespace
