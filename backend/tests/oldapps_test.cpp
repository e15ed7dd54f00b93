/*
 * Checks the search for long-unused applications on a temporary Applications folder with a stopped
 * clock. The fixture redirects the system folders and the home folder, tests plant bundles with
 * chosen sizes and access times, and the results are read from the finder itself or from the
 * command's JSON. Ages are whole days since the last access, and the threshold is the smallest age
 * that is listed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "appfootprint/footprints.h"
#include "lib/commands.h"
#include "oldapps/old_apps.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr std::int64_t kDay = 86'400;
constexpr std::uint64_t MiB = 1024 * 1024;

// The order of the members matters: the paths, HOME and the roots are built from tmp, and now is
// read from the clock before that clock is replaced. On the way out the roots and HOME are
// restored before the folder goes.
class OldApps : public ::testing::Test {
protected:
    TempDir tmp;
    // Named but not created here: the folder appears with the first bundle, which the
    // missing-folder test relies on.
    fs::path apps = tmp / "Applications";
    ScopedEnv env{"HOME", (tmp / "home").string()};
    platform::ScopedRoots roots{platform::SystemRoots{apps, tmp / "Library", tmp / "Volumes", "/proc", "/sys"}};
    // Whole seconds, so that "exactly N days ago" is exact.
    std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(platform::now().time_since_epoch()).count();
    // Time stands still during a test, so an age set to the exact second cannot slip into the next
    // day.
    platform::ScopedClock clock{platform::TimePoint(std::chrono::seconds(now))};

    // A bundle folder holding `size` bytes, last accessed `seconds_ago` before now.
    fs::path bundle(const std::string& name, std::uint64_t size, std::int64_t seconds_ago) {
        const fs::path b = apps / name;
        make_sparse(b / "Contents/MacOS/binary", size);
        // The age is that of the bundle's own folder, not of the binary in it, which was made just
        // now. The folder has to exist first, so its times are set last.
        set_times(b, now - seconds_ago, now - seconds_ago);
        return b;
    }

    std::map<std::string, oldapps::OldApp> by_name(std::uint64_t threshold) {
        std::map<std::string, oldapps::OldApp> out;
        for (auto& app : oldapps::find_old_apps(threshold)) out.emplace(app.name, app);
        return out;
    }
};

}  // namespace

TEST_F(OldApps, AgesRecommendationsAndWhatCountsAsAnApplication) {
    bundle("Old.app", 3 * MiB, 400 * kDay);
    bundle("Edge366.app", 366, 366 * kDay);
    // 365 days and 86,399 seconds round down to 365, which is not yet over a year.
    bundle("Edge365.app", 365, 365 * kDay + kDay - 1);  // not yet 366 whole days
    bundle("Edge181.app", 181, 181 * kDay);
    bundle("Edge180.app", 180, 180 * kDay);
    bundle("Fresh.app", 10, 10 * kDay);
    bundle("Future.app", 20, -5 * kDay);  // access time ahead of now: 0 days
    bundle("X.APP", 30, 900 * kDay);  // capital extension: not an application
    bundle("Utilities/Nested.app", 40, 900 * kDay);  // below the top level: never looked at
    bundle("Bad\xff.app", 50, 500 * kDay);
    make_sparse(apps / "Y.app", 5000);  // a plain file counts with its own length
    // Accessed long ago but modified now: the expected 1000 days show that the access time is the
    // one that counts.
    set_times(apps / "Y.app", now - 1000 * kDay, now);
    make_sparse(apps / "README", 1);
    set_times(apps / "README", now - 1000 * kDay, now);
    // A link to a bundle elsewhere: the target's age and contents.
    make_sparse(tmp / "elsewhere/Real.app/Contents/Resources/data", 2 * MiB);
    make_sparse(tmp / "outside.bin", 100 * MiB);
    fs::create_symlink(tmp / "outside.bin", tmp / "elsewhere/Real.app/Contents/link");  // links inside: nothing
    set_times(tmp / "elsewhere/Real.app", now - 200 * kDay, now);
    fs::create_directory_symlink(tmp / "elsewhere/Real.app", apps / "Linked.app");

    struct Expected {
        std::uint64_t size;
        std::uint64_t days;
        const char* recommendation;
    };
    const char* remove = "Remove \u2014 not opened in over a year";
    const char* consider = "Consider removing \u2014 unused for 6+ months";
    const char* monitor = "Monitor \u2014 not used recently";
    // The byte 0xFF appears as the character U+FDD0 followed by its two hex digits. The literal is
    // split because the compiler would otherwise read the F's as part of the \x90 escape.
    const std::string bad =
        "Bad\xEF\xB7\x90"
        "FF";  // "Bad" and the byte 0xFF in a reply's text
    const std::map<std::string, Expected> all = {
        {"Old", {3 * MiB, 400, remove}},      {"Edge366", {366, 366, remove}},  {"Edge365", {365, 365, consider}},
        {"Edge181", {181, 181, consider}},    {"Edge180", {180, 180, monitor}}, {"Fresh", {10, 10, monitor}},
        {"Future", {20, 0, monitor}},         {bad, {50, 500, remove}},         {"Y", {5000, 1000, remove}},
        {"Linked", {2 * MiB, 200, consider}},
    };
    // The thresholds sit on the edges: 10 still lists Fresh at 10 days, 11 does not, and 1001 is
    // above the oldest, Y at 1000, so nothing is left.
    for (std::uint64_t threshold : {0ull, 10ull, 11ull, 181ull, 366ull, 1001ull}) {
        SCOPED_TRACE(threshold);
        const auto found = by_name(threshold);
        std::size_t expected_count = 0;
        for (const auto& [name, e] : all) {
            if (e.days < threshold) {
                EXPECT_FALSE(found.count(name)) << name;
                continue;
            }
            ++expected_count;
            auto it = found.find(name);
            ASSERT_NE(it, found.end()) << name;
            EXPECT_EQ(it->second.size_bytes, e.size) << name;
            EXPECT_EQ(it->second.last_opened_days, e.days) << name;
            EXPECT_EQ(it->second.recommendation, e.recommendation) << name;
        }
        // The count catches what must not be listed at all: X.APP, Nested.app and README have no
        // entry in the table.
        EXPECT_EQ(found.size(), expected_count);
    }
    const auto linked = by_name(0).at("Linked");
    // A linked application is reported under the link's path, though its age and size are the
    // target's.
    EXPECT_EQ(linked.path, (apps / "Linked.app").string());
}

TEST_F(OldApps, LargestFirstAndEqualSizesKeepTheListingOrder) {
    for (const char* name : {"A.app", "B.app", "C.app", "D.app"}) bundle(name, 7 * MiB, 100 * kDay);
    bundle("Big.app", 9 * MiB, 100 * kDay);
    bundle("Small.app", 1, 100 * kDay);

    std::vector<std::string> listing;
    // The order in which a folder is listed is up to the file system, so the expected order of the
    // four equal bundles is taken from the folder and not written down.
    for (const auto& e : fs::directory_iterator(apps)) {
        const auto n = e.path().stem().string();
        if (n != "Big" && n != "Small") listing.push_back(n);
    }
    std::vector<std::string> expected = {"Big"};
    expected.insert(expected.end(), listing.begin(), listing.end());
    expected.push_back("Small");

    std::vector<std::string> names;
    for (const auto& app : oldapps::find_old_apps(90)) names.push_back(app.name);
    EXPECT_EQ(names, expected);
}

TEST_F(OldApps, MeasuringDoesNotMakeAnApplicationLookRecentlyOpened) {
    // Reading a bundle's folder would otherwise set its access time to now, so that the
    // next look (or the footprint report before it) would find nothing old.
    bundle("Old.app", 150 * MiB, 400 * kDay);
    ASSERT_EQ(oldapps::find_old_apps(90).size(), 1u);
    ASSERT_EQ(appfootprint::analyze_footprints().size(), 1u);
    const auto again = oldapps::find_old_apps(90);
    ASSERT_EQ(again.size(), 1u);
    // Linux's usual relatime mounts refresh an access time that is over a day old on the first
    // read, so a single careless walk would turn these 400 days into 0.
    EXPECT_EQ(again[0].last_opened_days, 400u);
}

TEST_F(OldApps, MissingApplicationsFolderAndTheCommand) {
    // The Applications folder does not exist yet: the command still succeeds, with an empty list.
    auto none = lib::handle_request({"find_old_apps", platform::Json{{"daysThreshold", 0}}});
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.json, "[]");

    bundle("Old.app", 12, 400 * kDay);
    auto reply = lib::handle_request({"find_old_apps", platform::Json{{"daysThreshold", 90}}});
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "[{\"name\":\"Old\",\"path\":\"" + (apps / "Old.app").string() +
                              "\",\"size_bytes\":12,\"last_opened_days\":400,\"recommendation\":\"Remove \u2014 not "
                              "opened in over a year\"}]");

    // The largest 64-bit threshold is taken at its full value. Read as a signed number it would be
    // −1 and let every application through.
    auto too_old = lib::handle_request({"find_old_apps", platform::Json{{"daysThreshold", UINT64_MAX}}});
    EXPECT_EQ(too_old.json, "[]");

    // A file in the way of the folder cannot be listed.
    fs::remove_all(apps);
    make_sparse(apps, 10);
    set_times(apps, now - 1000 * kDay, now);
    EXPECT_TRUE(oldapps::find_old_apps(0).empty());
}
