// One scan target: which top-level entries become items, their fields and their order.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/text.h"
#include "scanner/advisor.h"
#include "scanner/dir_scan.h"
#include "scan_test_fixture.h"
#include "test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Lays out a target folder in a temporary directory, runs scan_directory on it with a category and
// a name, and checks the items that come back. An entry becomes an item of its own from 1 MiB
// upwards, and small loose files can come back together as a group from 5 MiB. Items follow the
// listing order with groups after them, so tests that care about order read the real listing, and
// the others search by name or sort first. Sizes are binary here because the limits lie on exact
// MiB values.
constexpr std::uint64_t MiB = 1024 * 1024;

// The pointer refers into the given vector and is valid as long as that vector lives unchanged.
// Null means that no item has the name; with duplicates, the first one wins.
const scanner::ScannedItem* find_item(const std::vector<scanner::ScannedItem>& items, const std::string& name) {
    for (const auto& i : items)
        if (i.name == name) return &i;
    return nullptr;
}

// Keeps the order of the items, so the result can serve for order checks as well as for content
// checks.
std::vector<std::string> names(const std::vector<scanner::ScannedItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.name);
    return out;
}

}  // namespace

TEST(ScanDirectory, SizeBoundariesAndLinksAtTheTopLevel) {
    TempDir t;
    const fs::path target = t / "Desktop";
    make_sparse(target / "folder-just-below" / "x", MiB - 1);
    // The two halves lie at different depths and reach 1 MiB only together, so the limit has to
    // apply to the sum over the whole subtree. It is inclusive: MiB passes, MiB - 1 does not.
    make_sparse(target / "folder-exact" / "a", MiB / 2);
    make_sparse(target / "folder-exact" / "sub" / "b", MiB / 2);
    make_sparse(target / "file-exact.bin", MiB);
    make_sparse(target / "file-just-below.bin", MiB - 1);
    make_sparse(t / "elsewhere" / "big", 3 * MiB);
    // A link to a folder is measured through, giving 3 MiB, while a link to a file is not. Both
    // lead to the same 3 MiB of data, so the difference comes from the kind of link target alone.
    fs::create_symlink(t / "elsewhere", target / "link-to-folder");
    fs::create_symlink(t / "elsewhere" / "big", target / "link-to-big-file");
    fs::create_symlink(t / "nowhere", target / "broken-link");
    fs::create_directories(target / "empty-folder");

    auto items = scanner::scan_directory(target, "Desktop", "Desktop", scanner::SystemState{});
    struct Case {
        const char* name;
        bool item;
        std::uint64_t size;
    };
    for (auto c : std::vector<Case>{{"folder-just-below", false, 0},
                                    {"folder-exact", true, MiB},
                                    {"file-exact.bin", true, MiB},
                                    {"file-just-below.bin", false, 0},
                                    {"link-to-folder", true, 3 * MiB},
                                    {"link-to-big-file", false, 0},
                                    {"broken-link", false, 0},
                                    {"empty-folder", false, 0}}) {
        const auto* item = find_item(items, c.name);
        EXPECT_EQ(item != nullptr, c.item) << c.name;
        // The check before it does not stop the test, so a missing item is reported and the loop
        // goes on; this guard keeps the null pointer from being read.
        if (item && c.item) {
            EXPECT_EQ(item->size_bytes, c.size) << c.name;
        }
    }
    // Only the two folders and the large file; the small files (the link counted as
    // itself) stay under the 5 MiB needed for a group.
    EXPECT_EQ(items.size(), 3u);
}

TEST(ScanDirectory, HiddenEntriesPerCategory) {
    struct Case {
        const char* category;
        std::vector<std::string> kept;
    };
    // The kept lists are in byte order to match the sort below: the dot comes before letters, and
    // capitals before small letters, so .Trashes precedes .cache and "Other Files" comes last.
    const std::vector<Case> cases = {
        {"Desktop", {".Trashes", ".docker-data"}},
        {"Documents", {".Trashes", ".docker-data"}},
        {"Trash", {".Trashes", ".docker-data"}},
        {"Developer", {".Trashes", ".cache", ".docker-data", ".git-objects", "Other Files (7 .other files)"}},
    };
    for (const auto& c : cases) {
        TempDir t;
        const fs::path target = t / "target";
        // At 2 MiB each of these folders is large enough to be an item, so one that is missing was
        // left out for its name and category, not for its size.
        for (const char* hidden : {".cache", ".Trashes", ".docker-data", ".git-objects"})
            make_sparse(target / hidden / "f", 2 * MiB);
        // Small hidden files: only a Developer target groups them (with a plain README,
        // which alone stays below the 5 MiB of a group).
        for (const char* small : {".DS_Store", ".h1", ".h2", ".h3", ".h4", ".h5", "README"})
            make_sparse(target / small, MiB - 1);
        // In a Developer target the six small dot files and README add up to 7 * (MiB - 1), well
        // over 5 MiB, and form the group of 7. Elsewhere README is left by itself with less than 1
        // MiB, so no group appears.
        auto items = scanner::scan_directory(target, c.category, "name", scanner::SystemState{});
        auto got = names(items);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.kept) << c.category;
    }
}

TEST(ScanDirectory, ItemsInListingOrderThenGroups) {
    TempDir t;
    const fs::path target = t / "Downloads";
    std::vector<std::string> entries;
    for (int i = 0; i < 24; ++i) {
        std::string name = "entry" + std::to_string(i);
        // Larger folders later in the loop so that they finish last, whatever the listing.
        make_sparse(target / name / "data", (1 + i) * MiB);
        // Every third round adds a 2 MiB file beside the folder, so folders and files mix in the
        // listing: 24 folders and 8 .iso files, all large enough to stand alone.
        if (i % 3 == 0) make_sparse(target / (name + ".iso"), 2 * MiB);
    }
    // Each .dmg is 10 bytes short of an item of its own, but the six together hold 6 MiB - 60
    // bytes and pass the group limit.
    for (int i = 0; i < 6; ++i) make_sparse(target / ("setup" + std::to_string(i) + ".dmg"), MiB - 10);

    auto items = scanner::scan_directory(target, "Downloads", "Downloads", scanner::SystemState{});
    std::vector<std::string> want;
    // The expected order comes from the directory itself. The .dmg files are taken out because
    // they must turn up once, as the group at the end.
    for (const auto& n : scan_fixture::listing_order(target))
        if (n.find(".dmg") == std::string::npos) want.push_back(n);
    want.push_back("Archives & Installers (6 .dmg files)");
    EXPECT_EQ(names(items), want);
}

TEST(ScanDirectory, FieldsOfFolderAndFileItems) {
    TempDir t;
    const fs::path target = t / "Library" / "Caches";
    make_sparse(target / "com.example.app" / "one.bin", 2'000'000);
    make_sparse(target / "com.example.app" / "tiny", 300 * 1024);
    // Set after both files are written, since creating an entry changes the folder's own
    // modification time. The two ages differ, 12 and 3, so the check on last_accessed_days can
    // tell which one was used.
    age_days(target / "com.example.app", 12, 3);
    make_sparse(target / "blob.dat", 3 * MiB);
    age_days(target / "blob.dat", 40, 40);
    make_sparse(target / "future.dat", 2 * MiB);
    // This test runs on the real clock, and a full day ahead leaves ample room for the time to be
    // still in the future when the scan reads it.
    const auto in_a_day =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
        86400;
    set_times(target / "future.dat", in_a_day, in_a_day);

    scanner::SystemState state;
    auto items = scanner::scan_directory(target, "System Data", "Caches", state);
    ASSERT_EQ(items.size(), 3u);

    const auto* folder = find_item(items, "com.example.app");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->path, (target / "com.example.app").string());
    EXPECT_EQ(folder->size_bytes, 2'000'000u + 300 * 1024);
    EXPECT_EQ(folder->category, "System Data");
    EXPECT_EQ(folder->subcategory, "Caches");
    EXPECT_EQ(folder->file_count, 2u);
    // The labels list the larger file first. 300 * 1024 is 307,200 bytes and shows as 300 KB, so
    // KB counts 1024 bytes; 2,000,000 bytes show as 2 MB.
    EXPECT_EQ(folder->largest_files, (std::vector<std::string>{"one.bin \u2014 2 MB", "tiny \u2014 300 KB"}));
    // The scan's own listing does not make the folder look used.
    EXPECT_EQ(folder->last_accessed_days, std::optional<std::uint64_t>(12));

    const auto* file = find_item(items, "blob.dat");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size_bytes, 3 * MiB);
    // A file item stands for itself: it counts as one file, and the list of largest files stays
    // empty because there is nothing inside to name.
    EXPECT_EQ(file->file_count, 1u);
    EXPECT_TRUE(file->largest_files.empty());
    EXPECT_EQ(file->last_accessed_days, std::optional<std::uint64_t>(40));
    EXPECT_EQ(find_item(items, "future.dat")->last_accessed_days, std::nullopt);

    // The advisor's fields are its own verdict for the same inputs, copied unchanged.
    auto walk = scanner::walk_directory_once(target / "com.example.app");
    const std::string path = (target / "com.example.app").string();
    // The expected values are worked out here with the path text, category, state and measurement
    // that belong to the folder. That ties the scan to the advisor's answer without fixing the
    // advisor's wording in this test.
    auto intel = scanner::fill_advisor_fields(scanner::analyze_path(path, "System Data", state, &walk), path,
                                              "System Data", state, &walk);
    EXPECT_EQ(folder->safety, intel.safety);
    EXPECT_EQ(folder->safety_score, intel.safety_score);
    EXPECT_EQ(folder->verdict, intel.verdict);
    EXPECT_EQ(folder->recommendation, intel.recommendation);
    EXPECT_EQ(folder->evidence, intel.evidence);
    EXPECT_EQ(folder->confidence, intel.confidence);
}

TEST(ScanDirectory, TargetsThatCannotBeListed) {
    TempDir t;
    make_sparse(t / "a-file", 10 * MiB);
    fs::create_symlink(t / "nowhere", t / "broken");
    fs::create_directories(t / "empty");
    // Each of these gives an empty list and no exception. The 10 MiB file shows that a target
    // which is itself a file does not become an item, although its size would suffice.
    for (const fs::path& p : {t / "missing", t / "a-file", t / "broken", t / "empty"})
        EXPECT_TRUE(scanner::scan_directory(p, "Downloads", "Downloads", scanner::SystemState{}).empty()) << p;

    // A target that is itself a link to a folder is listed through it.
    make_sparse(t / "real" / "big.bin", 2 * MiB);
    fs::create_symlink(t / "real", t / "linked");
    auto items = scanner::scan_directory(t / "linked", "Movies", "Movies", scanner::SystemState{});
    ASSERT_EQ(items.size(), 1u);
    // The item's path keeps the spelling through the link and is not resolved to the "real"
    // folder.
    EXPECT_EQ(items[0].path, (t / "linked" / "big.bin").string());
}

TEST(ScanDirectory, InvalidUtf8NamesComeInTheirReversibleText) {
    TempDir t;
    // The byte 0xFF cannot occur in valid UTF-8, so this name has no direct text form.
    const std::string raw = std::string("bad\xff") + "name";
    make_sparse(t / "target" / raw / "f", 2 * MiB);
    auto items = scanner::scan_directory(t / "target", "Documents", "Documents", scanner::SystemState{});
    ASSERT_EQ(items.size(), 1u);
    // The bad byte turns into the character U+FDD0 followed by its two hex digits, FF. The literal
    // is split because F is a hex digit too and would otherwise be read as part of the \x90
    // escape.
    EXPECT_EQ(items[0].name,
              "bad\xEF\xB7\x90"
              "FFname");
    // The path field carries the same replacement text, so code that wants to reach the file has
    // to turn it back with path_from_text first.
    EXPECT_EQ(platform::path_from_text(items[0].path), t / "target" / raw);
}
