// The whole storage scan over a fixture home folder in macOS layout, with and without
// progress, and the two commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "lib/commands.h"
#include "platform/folders.h"
#include "scan_test_fixture.h"
#include "scanner/health_score.h"
#include "scanner/scan.h"
#include "scanner/targets.h"
#include "test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Runs the complete scan against a made-up home folder and a runner with prepared answers for the
// system commands, so disk figures and running programs are known in advance. Fixture sets this up
// and has to stay alive while a scan or a check runs, because home folder, application folder and
// command runner are replaced for that time. The tests compare items with a fixed list, and
// expect_consistent then checks that the parts of a result agree with one another. The progress
// variant and the two commands are run over the same tree.
constexpr std::uint64_t MiB = 1024 * 1024;

// Figures are in blocks of 1024 bytes: 1,000,000 blocks make the 1,024,000,000 total bytes
// expected below. Used and available add up to less than the total, so a free figure computed as
// total minus used would not match.
const char* kDf =
    "Filesystem     1024-blocks      Used Available Capacity iused ifree %iused  Mounted on\n"
    "/dev/disk3s1s1     1000000    400000    500000    45%  1 2 1%   /\n";

// Members are destroyed in reverse order: the command runner is put back first, then the roots and
// the environment, and the temporary folder goes last. Keep the declaration order when adding a
// member.
class Fixture {
public:
    // Has to come first, since the initialisers of home and apps below already use it.
    TempDir dir;
    fs::path home = dir / "Users/ann";
    fs::path apps = dir / "Applications";
    // The replacements sit in optionals so that the constructor can switch them on one after
    // another, once the folder they point to exists.
    std::optional<ScopedEnv> home_env;
    std::optional<ScopedEnv> config_env;
    std::optional<platform::ScopedRoots> roots;
    // Declared before scoped_runner, which is built from it, so that it is still there when the
    // replacement is undone.
    scan_fixture::GitForwardingRunner runner;
    std::optional<platform::ScopedRunner> scoped_runner;
    // Evaluated before the constructor body, hence before HOME and the runner are replaced.
    bool with_git = scan_fixture::git_available();

    explicit Fixture(bool populated = true) {
        fs::create_directories(home);
        home_env.emplace("HOME", home.string());
        config_env.emplace("XDG_CONFIG_HOME", (dir / "config").string());
        // Starts from the current roots and changes just the application folder; the other roots
        // keep their values.
        platform::SystemRoots r = platform::roots();
        r.applications = apps;
        roots.emplace(r);
        runner.answer("df -k /", kDf);
        // pgrep ends with status 1 when no process matches, so Docker counts as not running, while
        // the ps answer below lists Slack as a running program.
        runner.answer("pgrep -x Docker", "", 1);
        runner.answer("ps -axo comm", "COMM\n/sbin/launchd\n/Applications/Slack.app/Contents/MacOS/Slack\n");
        scoped_runner.emplace(runner);
        // Runs last, so the repositories are made with HOME already pointing into the fixture.
        if (populated) populate();
    }

    // The path is relative to the home folder; anything under the application folder has to be
    // created directly.
    void put(const std::string& rel, std::uint64_t size) { make_sparse(home / rel, size); }

    // The sizes are chosen around the limits. Entries under 1 MiB, such as Caches/tiny and
    // tiny.mov, must vanish, and several entries share 3 MiB so that the order of equal sizes can
    // be checked across targets.
    void populate() {
        put("Library/Caches/com.apple.Safari/Cache.db", 4 * MiB);
        // Lies one folder deeper than Cache.db and must be added to the same item, which makes it
        // 4 MiB + 300 KiB.
        put("Library/Caches/com.apple.Safari/fsCachedData/a", 300 * 1024);
        put("Library/Caches/tiny/x", 100 * 1024);
        put("Library/Caches/equal/a", 3 * MiB);
        put("Library/Application Support/Slack/IndexedDB/blob", 3 * MiB);
        put("Library/Developer/Xcode/DerivedData/MyApp-abc/Build/Products/app", 8 * MiB);
        put("Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw", 5 * MiB);
        put(".npm/_cacache/content-v2/sha512/aa", 2 * MiB);
        put(".npm/.hidden-dev-cache/x", 2 * MiB);  // hidden, kept in a Developer target
        put(".gradle/caches/modules-2/files", 2 * MiB);
        put(".cargo/registry/cache/index.crates.io/serde.crate", 2 * MiB);
        put(".Trash/old.dmg", 3 * MiB);
        put("Downloads/equal.bin", 3 * MiB);
        put("Downloads/installer.dmg", 6 * MiB);
        put("Downloads/.cache/x", 9 * MiB);  // hidden: skipped outside Developer
        // 1,000,000 bytes is below the 1,048,576 of an item, but six of them make 6,000,000, above
        // the 5,242,880 needed for a group.
        for (int i = 0; i < 6; ++i) put("Downloads/shot" + std::to_string(i) + ".png", 1'000'000);
        // On the desktop a folder and a group of the same size: the folder comes first.
        put("Desktop/Project/a", 6'000'000);
        for (int i = 0; i < 6; ++i) put("Desktop/Screenshot " + std::to_string(i) + ".png", 1'000'000);
        put("Documents/report.pdf", 2 * MiB);
        put("Movies/tiny.mov", 10);
        // Music is empty and Movies holds ten bytes, so both targets are scanned without result
        // and neither category may appear.
        fs::create_directories(home / "Music");
        fs::create_directories(apps / "Big.app/Contents/MacOS");
        make_sparse(apps / "Big.app/Contents/MacOS/Big", 2 * MiB);
        if (with_git) {
            // The data file lifts the repository over the item limit whatever Git's own files take
            // up.
            put("Documents/clean-repo/data.bin", 2 * MiB);
            scan_fixture::make_repo(home / "Documents/clean-repo", false);
            put("Documents/dirty-repo/data.bin", 2 * MiB);
            scan_fixture::make_repo(home / "Documents/dirty-repo", true);
        }
    }
};

using Row = std::tuple<std::string, std::string, std::string, std::uint64_t>;  // category, subcategory, name, size

// A set drops the order and folds equal rows into one, so comparisons made with it say nothing
// about order or repeated items; the callers check those separately.
std::set<Row> rows_of(const std::vector<scanner::ScannedItem>& items) {
    std::set<Row> out;
    for (const auto& i : items) out.insert({i.category, i.subcategory, i.name, i.size_bytes});
    return out;
}

// Position of an item in the unsorted flat list: target, then listing order, then groups.
std::pair<std::size_t, std::size_t> flat_key(const scanner::ScannedItem& item,
                                             const std::vector<scanner::ScanTarget>& targets) {
    // The target is found through the subcategory, not the category, because several targets share
    // a category, as Caches and Application Support share System Data.
    for (std::size_t t = 0; t < targets.size(); ++t) {
        if (targets[t].name != item.subcategory) continue;
        // A group carries the path of its target, as it has no entry of its own. SIZE_MAX puts it
        // behind every listed entry, and two groups of one target get equal keys, which is why the
        // callers compare with "less or equal".
        if (item.path == targets[t].path.string()) return {t, SIZE_MAX};  // a loose-file group
        // The folder is read again at every call, so the keys match the scan only as long as the
        // tree stays unchanged.
        auto listing = scan_fixture::listing_order(targets[t].path);
        auto at = std::find(listing.begin(), listing.end(), fs::path(item.path).filename().string());
        return {t, static_cast<std::size_t>(at - listing.begin())};
    }
    // Records the failure without leaving the function, which still has to return a pair; this one
    // sorts last.
    ADD_FAILURE() << "no target for " << item.path;
    return {SIZE_MAX, SIZE_MAX};
}

void expect_consistent(const scanner::ScanResult& r) {
    // Reads the home folder from the replaced environment, so the targets are those of the Fixture
    // that is alive at this moment.
    const auto targets = scanner::get_scan_targets(platform::home_dir().value());
    // Flat list: largest first, equal sizes in flat-list order.
    for (std::size_t i = 1; i < r.items.size(); ++i) {
        const auto& a = r.items[i - 1];
        const auto& b = r.items[i];
        EXPECT_GE(a.size_bytes, b.size_bytes);
        // Pairs compare by target first and by position second. Two items of 3 MiB, one in Caches
        // and one in Downloads, must therefore stand in the order of their targets.
        if (a.size_bytes == b.size_bytes) {
            EXPECT_LE(flat_key(a, targets), flat_key(b, targets)) << a.path << " / " << b.path;
        }
    }
    // Sums by safety class.
    std::uint64_t sums[4] = {0, 0, 0, 0};
    // The enum value serves as the index, so its order must match the three totals compared below.
    // The fourth slot takes the sizes of items that belong to none of those totals.
    for (const auto& i : r.items) sums[static_cast<int>(i.safety)] += i.size_bytes;
    EXPECT_EQ(r.safe_recovery_bytes, sums[0]);
    EXPECT_EQ(r.review_recovery_bytes, sums[1]);
    EXPECT_EQ(r.archive_recovery_bytes, sums[2]);
    // Categories: largest first, each with its items in flat-list order (not re-sorted),
    // every item exactly once, none empty.
    std::size_t in_categories = 0;
    std::set<std::string> names;
    for (std::size_t c = 0; c < r.categories.size(); ++c) {
        const auto& cat = r.categories[c];
        if (c > 0) {
            EXPECT_GE(r.categories[c - 1].size_bytes, cat.size_bytes);
        }
        // insert reports false in second when the name was there already, which would mean that
        // one category had been split in two.
        EXPECT_TRUE(names.insert(cat.name).second) << cat.name;
        // A failed ASSERT leaves this helper but not the calling test, which carries on after the
        // call.
        ASSERT_FALSE(cat.items.empty()) << cat.name;
        std::uint64_t size = 0;
        for (std::size_t i = 0; i < cat.items.size(); ++i) {
            EXPECT_EQ(cat.items[i].category, cat.name);
            size += cat.items[i].size_bytes;
            // Inside a category the flat order counts even where sizes would say otherwise: a
            // small item from an early target stays ahead of a large one from a later target.
            if (i > 0) {
                EXPECT_LE(flat_key(cat.items[i - 1], targets), flat_key(cat.items[i], targets)) << cat.name;
            }
        }
        EXPECT_EQ(cat.size_bytes, size) << cat.name;
        in_categories += cat.items.size();
    }
    // Goes together with the set comparison below: equal sets show that the same rows occur, and
    // the equal count catches an item listed twice.
    EXPECT_EQ(in_categories, r.items.size());
    std::vector<scanner::ScannedItem> copies;
    for (const auto& cat : r.categories) copies.insert(copies.end(), cat.items.begin(), cat.items.end());
    EXPECT_EQ(rows_of(copies), rows_of(r.items));
    // Health fields from the final result.
    auto h = scanner::calculate_health_score(r, r.total_bytes, r.free_bytes);
    // Score, grade and factors must match a calculation on the finished result, with the total and
    // free bytes that the result itself reports.
    EXPECT_EQ(r.health_score, h.score);
    EXPECT_EQ(r.health_grade, h.grade);
    EXPECT_EQ(r.health_factors, h.factors);
}

}  // namespace

TEST(ScanDriver, FixtureHome) {
    Fixture f;
    auto r = scanner::perform_scan();
    EXPECT_EQ(r.total_bytes, 1'024'000'000u);
    EXPECT_EQ(r.used_bytes, 409'600'000u);
    EXPECT_EQ(r.free_bytes, 512'000'000u);

    // An item is the top-level entry of its target and not the folder where the data lies.
    // Docker.raw sits five levels down but shows up as "Data", and the crate file as "cache" under
    // the registry.
    std::set<Row> want = {
        {"System Data", "Caches", "com.apple.Safari", 4 * MiB + 300 * 1024},
        {"System Data", "Caches", "equal", 3 * MiB},
        {"System Data", "Application Support", "Slack", 3 * MiB},
        {"Developer", "Xcode DerivedData", "MyApp-abc", 8 * MiB},
        {"Developer", "npm Cache", "_cacache", 2 * MiB},
        {"Developer", "npm Cache", ".hidden-dev-cache", 2 * MiB},
        {"Developer", "Gradle Cache", "caches", 2 * MiB},
        {"Developer", "Cargo Registry", "cache", 2 * MiB},
        {"Docker", "Docker Data", "Data", 5 * MiB},
        {"Downloads", "Downloads", "equal.bin", 3 * MiB},
        {"Downloads", "Downloads", "installer.dmg", 6 * MiB},
        {"Downloads", "Downloads", "Screenshots & Images (6 .png files)", 6'000'000},
        {"Desktop", "Desktop", "Project", 6'000'000},
        {"Desktop", "Desktop", "Screenshots & Images (6 .png files)", 6'000'000},
        {"Documents", "Documents", "report.pdf", 2 * MiB},
        {"Applications", "Applications", "Big.app", 2 * MiB},
        {"Trash", "Trash", "old.dmg", 3 * MiB},
    };
    std::set<Row> got = rows_of(r.items);
    if (f.with_git) {
        for (const char* repo : {"clean-repo", "dirty-repo"}) {
            // The repositories are checked by name and taken out of the set, because their size
            // includes files that Git writes and cannot be given as a fixed number. What remains
            // is compared exactly.
            auto it = std::find_if(got.begin(), got.end(), [&](const Row& row) { return std::get<2>(row) == repo; });
            ASSERT_NE(it, got.end()) << repo;
            EXPECT_GT(std::get<3>(*it), 2 * MiB);  // the data plus the repository's own files
            got.erase(it);
        }
        // The Git check reads the repositories in-process: no git program is started.
        EXPECT_TRUE(f.runner.git_calls.empty());
        // Both repositories have the same category and the same amount of data, so the different
        // verdicts come from the uncommitted change.
        for (const auto& item : r.items) {
            if (item.name == "dirty-repo") {
                EXPECT_EQ(item.verdict, "🚫 NO — Has uncommitted code changes");
            } else if (item.name == "clean-repo") {
                EXPECT_EQ(item.verdict, "🚫 NO — This is your active data");
            }
        }
    }
    EXPECT_EQ(got, want);
    expect_consistent(r);

    // Equal sizes: an earlier target first; within a target the examined entry before the group.
    auto pos = [&](const std::string& path) {
        for (std::size_t i = 0; i < r.items.size(); ++i)
            if (r.items[i].path == path) return i;
        // Stands for a path that is not in the list. Whether the items are present at all is
        // covered by the set comparison before this.
        return SIZE_MAX;
    };
    // All three entries are 3 MiB, and their targets come in the order Caches, Downloads, Trash.
    EXPECT_LT(pos((f.home / "Library/Caches/equal").string()), pos((f.home / "Downloads/equal.bin").string()));
    EXPECT_LT(pos((f.home / "Downloads/equal.bin").string()), pos((f.home / ".Trash/old.dmg").string()));
    // The path of the Desktop folder itself belongs to the group of screenshots, which has the
    // same 6,000,000 bytes as Project and must follow it.
    EXPECT_LT(pos((f.home / "Desktop/Project").string()), pos((f.home / "Desktop").string()));

    // System Data gathers two targets, told apart by subcategory, Caches first.
    auto sys =
        std::find_if(r.categories.begin(), r.categories.end(), [](const auto& c) { return c.name == "System Data"; });
    ASSERT_NE(sys, r.categories.end());
    EXPECT_EQ(sys->items.back().subcategory, "Application Support");
    // Categories whose targets yield nothing are absent.
    for (const auto& c : r.categories)
        EXPECT_TRUE(c.name != "Music" && c.name != "Movies" && c.name != "Mail") << c.name;
}

TEST(ScanDriver, EmptyHome) {
    Fixture f(false);
    // Given for a command that the constructor has already answered; the test relies on the later
    // answer being used, which the total of 0 further down confirms.
    f.runner.answer("df -k /", "Filesystem 1024-blocks Used Available\n");  // no figures
    auto r = scanner::perform_scan();
    EXPECT_TRUE(r.items.empty());
    EXPECT_TRUE(r.categories.empty());
    EXPECT_EQ(r.safe_recovery_bytes + r.review_recovery_bytes + r.archive_recovery_bytes, 0u);
    EXPECT_EQ(r.total_bytes, 0u);
    // A disk size of 0 means that no figure was found. It must neither divide by zero nor lower
    // the score, so an empty home gets full marks.
    EXPECT_EQ(r.health_score, 100);
    EXPECT_EQ(r.health_grade, "A+");
    EXPECT_EQ(r.health_factors,
              (std::vector<std::string>{"\u2713 Healthy free space level", "\u2713 Minimal cleanable data",
                                        "\u2713 No stale items detected"}));
    platform::Json j = r;
    // Empty lists have to be written as [] and not as null, so that a reader can loop over them
    // without a special case.
    EXPECT_EQ(platform::dump(j["categories"]), "[]");
    EXPECT_EQ(platform::dump(j["items"]), "[]");
}

TEST(ScanDriver, ProgressTextsOnTheCallingThread) {
    Fixture f;
    std::vector<std::string> texts;
    std::set<std::thread::id> threads;
    // Collects the thread of every call. The set must end up with the calling thread alone, so a
    // callback may use its own data without locking, as this one does.
    auto r = scanner::perform_scan_with_progress([&](std::string text) {
        threads.insert(std::this_thread::get_id());
        texts.push_back(std::move(text));
    });
    // One text for the system state, 23 for the targets and two at the end make 26. The ASSERT
    // also protects the fixed indexes used below.
    ASSERT_EQ(texts.size(), 26u);
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    std::vector<std::string> want = {"Checking system state..."};
    // The texts follow the target list, counted from 1. The state text takes index 0, so texts[12]
    // belongs to target 12.
    const auto targets = scanner::get_scan_targets(f.home);
    for (std::size_t i = 0; i < targets.size(); ++i)
        want.push_back("Scanning " + targets[i].category + "... (" + std::to_string(i + 1) + "/23)");
    want.push_back("Calculating results...");
    // The duration in the text must be the very number stored in the result, so it has to be
    // measured once and used for both.
    want.push_back("Done! Scanned in " + std::to_string(r.scan_duration_ms) + "ms");
    EXPECT_EQ(texts, want);
    EXPECT_EQ(texts[1], "Scanning System Data... (1/23)");
    EXPECT_EQ(texts[4], "Scanning System Data... (4/23)");
    EXPECT_EQ(texts[12], "Scanning Developer... (12/23)");
    EXPECT_EQ(texts[23], "Scanning Trash... (23/23)");
    expect_consistent(r);

    // The same items as the parallel scan, in the same order.
    auto plain = scanner::perform_scan();
    // Path, name and size joined in list order. The path alone would not tell two groups of one
    // target apart, since both carry the folder's path.
    auto key = [](const scanner::ScanResult& s) {
        std::vector<std::string> k;
        for (const auto& i : s.items) k.push_back(i.path + "|" + i.name + "|" + std::to_string(i.size_bytes));
        return k;
    };
    EXPECT_EQ(key(r), key(plain));
}

TEST(ScanDriver, ACallbackThatFailsDoesNotStopTheScan) {
    Fixture f;
    int calls = 0;
    auto r = scanner::perform_scan_with_progress([&](std::string) {
        ++calls;
        // Thrown at every call, the first included. Reaching 26 calls shows that each exception is
        // caught by itself and that the callback is not given up after a failure.
        throw std::runtime_error("no listener");
    });
    EXPECT_EQ(calls, 26);
    EXPECT_EQ(rows_of(r.items), rows_of(scanner::perform_scan().items));
    EXPECT_FALSE(r.items.empty());
}

namespace {

class RecordingApp : public lib::AppHandle {
public:
    std::vector<std::pair<std::string, std::string>> events;
    void emit(const std::string& event, const platform::Json& payload) override {
        events.push_back({event, platform::dump(payload)});
        // The event is stored before the throw, and the size is 3 just once, so the third event
        // alone fails and is still counted among the 26.
        if (events.size() == 3) throw std::runtime_error("listener went away");  // dropped, scan goes on
    }
};

}  // namespace

TEST(ScanDriver, Commands) {
    Fixture f;
    lib::Request plain;
    plain.name = "scan_storage";
    // The command takes no arguments that matter here; an unknown one must be ignored and not
    // refused.
    plain.args = platform::Json::parse(R"({"extra": 1})");
    auto reply = lib::handle_command(plain);
    ASSERT_TRUE(reply && reply->ok);
    auto j = platform::Json::parse(reply->json);
    std::vector<std::string> keys;
    // The keys are expected in this order, which is not alphabetical, so the Json type has to keep
    // the order in which fields were added.
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"total_bytes", "used_bytes", "free_bytes", "safe_recovery_bytes",
                                              "review_recovery_bytes", "archive_recovery_bytes", "categories", "items",
                                              "scan_duration_ms", "health_score", "health_grade", "health_factors"}));
    EXPECT_FALSE(j["items"].empty());

    RecordingApp app;
    lib::Request with_progress;
    with_progress.name = "scan_storage_with_progress";
    with_progress.app = &app;
    auto reply2 = lib::handle_command(with_progress);
    ASSERT_TRUE(reply2 && reply2->ok);
    auto j2 = platform::Json::parse(reply2->json);
    ASSERT_EQ(app.events.size(), 26u);
    for (const auto& [event, payload] : app.events) EXPECT_EQ(event, "scan-progress");
    // The payload is a JSON string, so its dumped text includes the quotation marks.
    EXPECT_EQ(app.events.front().second, "\"Checking system state...\"");
    EXPECT_EQ(app.events.back().second,
              "\"Done! Scanned in " + std::to_string(j2["scan_duration_ms"].get<std::uint64_t>()) + "ms\"");
    // Only the number of items is compared, since the two replies come from separate scans and
    // their durations may differ.
    EXPECT_EQ(j2["items"].size(), j["items"].size());

    // Without a listener the command answers all the same.
    with_progress.app = nullptr;
    auto reply3 = lib::handle_command(with_progress);
    ASSERT_TRUE(reply3 && reply3->ok);
}
