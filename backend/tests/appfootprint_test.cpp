/*
 * Checks how disk use is added up per application: the bundle in the applications folder plus the
 * matching entries in the user's Library. The first two tests call the name matcher and the folder
 * measurer directly; the others build a fake home and applications folder, run the analysis over
 * them and compare totals, locations or the reply text. Many sizes sit close to 100,000,000 bytes,
 * which a total must exceed to be reported. HOME and the system roots have to be redirected before
 * the analysis runs, which the shared fixture does in its member initialisers.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "appfootprint/footprints.h"
#include "lib/commands.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

class Footprints : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so tmp has to stay first: apps,
    // home, the HOME override and the roots are all built from its path. Destruction runs in
    // reverse, so both overrides end before tmp does.
    TempDir tmp;
    fs::path apps = tmp / "Applications";
    fs::path home = tmp / "home";
    ScopedEnv env{"HOME", home.string()};
    platform::ScopedRoots roots{platform::SystemRoots{apps, tmp / "Library", tmp / "Volumes", "/proc", "/sys"}};

    void bundle(const std::string& name, std::uint64_t size) {
        fs::create_directories(apps / name);
        // A size of 0 leaves the bundle as an empty folder: the app is found but adds no bytes of
        // its own.
        if (size) make_sparse(apps / name / "Contents/MacOS/binary", size);
    }
    void library(const std::string& rel, std::uint64_t size) { make_sparse(home / "Library" / rel / "data", size); }
};

struct Location {
    std::string path;
    std::uint64_t size;
    std::string category;
};

}  // namespace

// The app name has to sit inside one dot-separated piece of the folder name. The pieces of
// com.google.chrome are com, google and chrome, so chrome is found and "google chrome" is in none
// of them. Part of a piece is enough, as with backup in notesbackup.
TEST(FootprintMatching, BundleIdPieces) {
    struct Case {
        const char* folder;
        const char* app;
        bool matches;
    } cases[] = {
        {"com.apple.dt.xcode", "xcode", true},
        {"com.google.chrome", "google chrome", false},  // the space is part of the key
        {"com.google.chrome", "chrome", true},
        {"notesbackup", "backup", true},
        {"com.apple.dt", "apple.dt", false},  // a piece never holds a dot
        {"", "x", false},
        {"..", "x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(appfootprint::matches_bundle_id(c.folder, c.app), c.matches) << c.folder << " / " << c.app;
}

TEST(FootprintDirSize, TwentyLevelsAndNoLinksBelowTheStart) {
    TempDir tmp;
    fs::path in19 = tmp / "root", in20 = tmp / "root";
    // A file inside nineteen nested folders is counted and one inside twenty is not, so root gives
    // 1000 + 5 = 1005.
    for (int i = 1; i <= 19; ++i) in19 /= "a" + std::to_string(i);
    for (int i = 1; i <= 20; ++i) in20 /= "b" + std::to_string(i);
    make_sparse(in19 / "counted", 1000);
    make_sparse(in20 / "too-deep", 7);
    make_sparse(tmp / "root/top", 5);
    make_sparse(tmp / "big", 1 << 20);
    fs::create_symlink(tmp / "big", tmp / "root/link");
    fs::create_directory_symlink(tmp / "root", tmp / "root-link");
    fs::create_symlink(tmp / "big", tmp / "file-link");

    struct Case {
        const char* path;
        // A link is followed only as the starting path and only to a folder: root-link measures
        // 1005, file-link 0. The link inside root adds nothing of its 1 MiB target.
        std::uint64_t size;
    } cases[] = {{"root", 1005}, {"root-link", 1005}, {"big", 1 << 20}, {"file-link", 0}, {"missing", 0}};
    for (const auto& c : cases) EXPECT_EQ(appfootprint::dir_size(tmp / c.path), c.size) << c.path;
}

TEST_F(Footprints, BundlesAndLibraryEntriesAboveTheThresholdLargestFirst) {
    bundle("Xcode.app", 60'000'000);
    library("Caches/com.apple.dt.Xcode", 50'000'000);
    library("Logs/Xcode", 1'000'000);
    library("Containers/com.apple.dt.Xcode.Helper", 2'000'000);
    fs::create_directories(home / "Library/Application Support/Xcode");  // matches, but empty: no location

    // One byte short of the limit on purpose: either of the two caches below would lift the app
    // over it, so its absence from the result proves that neither was matched.
    bundle("Google Chrome.app", 99'999'999);
    library("Caches/Google", 10'000'000);
    library("Caches/com.google.Chrome", 10'000'000);

    bundle("Exact.app", 100'000'000);
    bundle("Over.app", 100'000'001);
    bundle("Notes.app", 0);
    bundle("Backup.app", 1);
    library("Application Support/notesbackup", 120'000'000);  // counted for both Notes and Backup
    make_sparse(apps / "Y.app", 150'000'000);  // a plain file is measured too
    make_sparse(tmp / "elsewhere/Real.app/Contents/data", 130'000'000);
    make_sparse(tmp / "outside.bin", 900'000'000);
    fs::create_symlink(tmp / "outside.bin", tmp / "elsewhere/Real.app/Contents/link");
    // The link in the applications folder is followed, but the 900,000,000-byte file linked inside
    // the bundle is not, so Linked comes to 130,000,000.
    fs::create_directory_symlink(tmp / "elsewhere/Real.app", apps / "Linked.app");
    bundle("Bad\xff.app", 0);
    // The literal is split because a hex escape takes in every hex digit after it; unsplit, the FF
    // would become part of the escape before it.
    const std::string kBad =
        "Bad\xEF\xB7\x90"
        "FF";  // "Bad" and the byte 0xFF in a reply's text
    library("Caches/com.vendor.bad\xff", 101'000'000);
    bundle("\xC3\x84RGER.app", 1);  // ÄRGER
    library("Containers/com.example.\xC3\xA4rger", 102'000'000);  // ärger
    make_sparse(home / "Library/Caches/\xC3\x84RGER Cache", 3);  // a file entry counts as well
    // This and the next bundle are far over the limit yet must not be listed: the .app ending is
    // matched in its exact case, and bundles in subfolders are not looked for.
    bundle("X.APP", 500'000'000);
    bundle("Utilities/Deep.app", 500'000'000);

    const auto footprints = appfootprint::analyze_footprints();
    std::vector<std::pair<std::string, std::uint64_t>> totals;
    for (const auto& f : footprints) totals.emplace_back(f.name, f.total_size);
    // Xcode is 60 + 50 + 1 + 2 = 113 million. Backup is its own byte plus the shared 120,000,000,
    // which puts it just ahead of Notes.
    const std::vector<std::pair<std::string, std::uint64_t>> expected = {
        {"Y", 150'000'000},     {"Linked", 130'000'000},       {"Backup", 120'000'001}, {"Notes", 120'000'000},
        {"Xcode", 113'000'000}, {"\xC3\x84RGER", 102'000'004}, {kBad, 101'000'000},     {"Over", 100'000'001},
    };
    EXPECT_EQ(totals, expected);

    // A footprint that is missing fails the test instead of being read past the end.
    auto find = [&](const std::string& name) {
        auto it = std::find_if(footprints.begin(), footprints.end(), [&](const auto& f) { return f.name == name; });
        if (it != footprints.end()) return *it;
        // The ASSERT macros return without a value and so cannot be used in a lambda that returns
        // one; this records the failure and lets the lambda hand back an empty record.
        ADD_FAILURE() << "no footprint named " << name;
        return appfootprint::AppFootprint{};
    };
    auto locations = [](const appfootprint::AppFootprint& f) {
        std::vector<std::tuple<std::string, std::uint64_t, std::string>> out;
        for (const auto& l : f.locations) out.emplace_back(l.path, l.size_bytes, l.category);
        return out;
    };
    const std::string lib = (home / "Library").string();

    const auto xcode = find("Xcode");
    EXPECT_EQ(xcode.app_size, 60'000'000u);
    EXPECT_EQ(xcode.caches_size, 50'000'000u);
    EXPECT_EQ(xcode.support_size, 0u);
    EXPECT_EQ(xcode.logs_size, 1'000'000u);
    EXPECT_EQ(xcode.containers_size, 2'000'000u);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(locations(xcode), (decltype(locations(xcode)){
                                    {(apps / "Xcode.app").string(), 60'000'000, "App Bundle"},
                                    {lib + "/Caches/com.apple.dt.Xcode", 50'000'000, "Cache"},
                                    {lib + "/Logs/Xcode", 1'000'000, "Logs"},
                                    {lib + "/Containers/com.apple.dt.Xcode.Helper", 2'000'000, "Container"},
                                }));

    const auto notes = find("Notes");
    // The bundle is listed even at 0 bytes, unlike an empty Library entry.
    EXPECT_EQ(locations(notes), (decltype(locations(notes)){
                                    {(apps / "Notes.app").string(), 0, "App Bundle"},
                                    {lib + "/Application Support/notesbackup", 120'000'000, "Application Support"},
                                }));

    const auto umlaut = find("\xC3\x84RGER");
    EXPECT_EQ(umlaut.caches_size, 3u);
    EXPECT_EQ(umlaut.containers_size, 102'000'000u);

    // The name that is not UTF-8 comes in its reversible text, which reads back as its bytes.
    const auto bad = find(kBad);
    ASSERT_EQ(bad.locations.size(), 2u);
    EXPECT_EQ(platform::path_from_text(bad.locations[0].path), apps / "Bad\xff.app");
    EXPECT_EQ(platform::path_from_text(bad.locations[1].path), home / "Library/Caches/com.vendor.bad\xff");

    for (const auto& f : footprints) EXPECT_EQ(f.other_size, 0u) << f.name;
}

TEST_F(Footprints, MissingApplicationsFolderGivesAnEmptyArray) {
    auto reply = lib::handle_request({"analyze_app_footprints"});
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "[]");
    // A file in the way of the folder cannot be listed either.
    make_sparse(apps, 200'000'000);
    // At 200,000,000 bytes the file would pass the limit if it were taken for an app.
    EXPECT_TRUE(appfootprint::analyze_footprints().empty());
}

TEST_F(Footprints, UnlistableLibraryFoldersContributeNothing) {
    // The bundle alone would not be reported. The single byte in Logs lifts it to 100,000,001, so
    // the result also shows that Logs is still read when Caches and Containers cannot be.
    bundle("Tool.app", 100'000'000);
    make_sparse(home / "Library/Caches", 5);  // a file where a folder belongs
    library("Logs/Tool", 1);
    fs::create_directories(home / "Library");
    fs::create_symlink(home / "nowhere", home / "Library/Containers");  // a broken link
    const auto footprints = appfootprint::analyze_footprints();
    ASSERT_EQ(footprints.size(), 1u);
    EXPECT_EQ(footprints[0].caches_size, 0u);
    EXPECT_EQ(footprints[0].logs_size, 1u);
    EXPECT_EQ(footprints[0].containers_size, 0u);
    EXPECT_EQ(footprints[0].locations.size(), 2u);
}

TEST_F(Footprints, CommandWritesTheRecordsInKeyOrder) {
    bundle("Big.app", 100'000'001);
    library("Logs/big.log", 0);
    auto reply = lib::handle_request({"analyze_app_footprints"});
    ASSERT_TRUE(reply.ok);
    // Comparing the text rather than parsed values is what pins the order of the keys. The empty
    // log entry adds no location.
    EXPECT_EQ(reply.json,
              "[{\"name\":\"Big\",\"app_size\":100000001,\"caches_size\":0,\"support_size\":0,"
              "\"logs_size\":0,\"containers_size\":0,\"other_size\":0,\"total_size\":100000001,"
              "\"locations\":[{\"path\":\"" +
                  (apps / "Big.app").string() + "\",\"size_bytes\":100000001,\"category\":\"App Bundle\"}]}]");
}
