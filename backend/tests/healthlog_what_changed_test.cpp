// What changed since yesterday: free space from the health log, new large files by their
// birth time.
#include "healthlog/what_changed.h"
#include "healthlog_fixture.h"
#include "lib/commands.h"
#include "platform/entry_stat.h"

namespace {

using namespace healthlog_testing;
using healthlog::ChangedFile;

// Fixture for tests that depend on when a file was born. A birth time cannot be chosen freely, so
// the tests create real files and pass a shifted "now" counted from the moment the fixture was
// built.
class WhatChangedTest : public HealthLogTest {
protected:
    // Birth times come from the file system: files are made now, and "now" is moved instead.
    platform::TimePoint made = platform::now();

    // The probe is one byte and lies outside the folders that are searched, so it does not show up
    // in results. Skipping here keeps the test body from running where a birth time could not be
    // read.
    void SetUp() override {
        make_sparse(tmp.path() / "probe", 1);
        auto st = platform::entry_stat(tmp.path() / "probe");
        if (!st || !st->birth) GTEST_SKIP() << "this file system keeps no birth times";
    }

    std::vector<std::string> names(const std::vector<ChangedFile>& files) {
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(f.name);
        return out;
    }

    // The names of a folder's entries in listing order.
    std::vector<std::string> listing(const fs::path& dir) {
        std::vector<std::string> out;
        // directory_iterator promises no particular order, so expectations about equal sizes are
        // read from the folder itself instead of being written out by hand.
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        return out;
    }
};

TEST_F(WhatChangedTest, FreeSpaceChange) {
    // The first second that still counts. A row exactly here is used as the starting value, while
    // one at day_start - 1 is ignored.
    const std::uint64_t day_start = kNow - 86400;
    const std::uint64_t base = 200 * kGiB;
    // A tenth of a GB is 107374182.4 bytes, so a gain of 107374183 is told in GB and one byte less
    // as 102 MB. In the 2 GB loss, the row before the window has 0 bytes free; if it were used,
    // the answer would be a gain of 198 GB. The change itself is signed, positive for a gain.
    struct Case {
        const char* what;
        std::vector<healthlog::HealthSnapshot> rows;
        std::int64_t change;
        std::string sentence;
    } cases[] = {
        {"empty log", {}, 0, "Your storage hasn't changed noticeably in the last 24 hours."},
        {"no row in the last 24 hours",
         {row(day_start - 1, 1, 1, base)},
         0,
         "Your storage hasn't changed noticeably in the last 24 hours."},
        {"equal",
         {row(day_start, 1, 1, base), row(kNow, 1, 1, base)},
         0,
         "Your storage hasn't changed noticeably in the last 24 hours."},
        {"gain just above 0.1 GB",
         {row(day_start, 1, 1, base), row(kNow, 1, 1, base + 107374183)},
         107374183,
         "You gained 0.1 GB of free space since yesterday. Nice."},
        {"gain just below",
         {row(day_start, 1, 1, base), row(kNow, 1, 1, base + 107374182)},
         107374182,
         "You gained 102 MB of free space since yesterday."},
        {"loss of 2 GB",
         {row(day_start - 1, 1, 1, 0), row(day_start + 1, 1, 1, base), row(kNow, 1, 1, base - 2 * kGiB)},
         -2 * static_cast<std::int64_t>(kGiB),
         "You lost 2.0 GB of free space since yesterday."},
        {"loss of 50 MB",
         {row(day_start, 1, 1, base), row(kNow, 1, 1, base - 50 * 1048576)},
         -50 * 1048576,
         "You used 50 MB more storage since yesterday."},
    };
    for (const auto& c : cases) {
        // Each case gets its own empty log, since rows left by an earlier case would change the
        // oldest and newest values. The variable is put back before the folder is deleted, because
        // locals are destroyed in reverse order.
        TempDir data;
        ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
        add(c.rows);
        auto w = healthlog::what_changed_since_yesterday(at(kNow));
        EXPECT_EQ(w.disk_free_change_bytes, c.change) << c.what;
        EXPECT_EQ(w.plain_english, c.sentence) << c.what;
    }
    // A newest value that is not a byte count gives no change either, not a loss of all.
    add({row(kNow - 10, 1, 1, base)});
    // Plain SQL is used because the row helper takes a number here, while SQLite lets an ordinary
    // column hold text whatever its declared type. Read as 0, 'lots' would turn into a loss of 200
    // GB.
    sql("INSERT INTO health_snapshots (timestamp, cpu_percent, memory_percent, disk_free_bytes, disk_used_bytes, "
        "top_process, top_process_cpu, overall_state) VALUES (1768469400, 1, 1, 'lots', 0, '', 0, '')");
    auto w = healthlog::what_changed_since_yesterday(at(kNow));
    EXPECT_EQ(w.disk_free_change_bytes, 0);
}

TEST_F(WhatChangedTest, OnlyLargeEntriesBornInTheWindowDirectlyInTheThreeFolders) {
    // Only this file meets every condition. exact.bin has just 50000000 bytes and the size must be
    // above that, inner.bin is one folder too deep, link.bin is a symbolic link, and huge.bin lies
    // in a folder that is not searched.
    make_sparse(tmp / "Downloads/movie.mov", 60000000);
    make_sparse(tmp / "Downloads/exact.bin", 50000000);
    make_sparse(tmp / "Downloads/sub/inner.bin", 60000000);
    make_sparse(tmp / "elsewhere.bin", 70000000);
    fs::create_symlink(tmp / "elsewhere.bin", tmp / "Downloads/link.bin");
    make_sparse(tmp / "Library/huge.bin", 90000000);
    fs::create_directories(tmp / "Desktop");  // Documents is missing altogether

    auto in_an_hour = healthlog::what_changed_since_yesterday(made + std::chrono::hours(1));
    // Comparing the dumped text also fixes the order of the keys. The log is empty, hence the
    // change of 0, and 60000000 / 1048576 is 57.2, shown as 57 MB.
    EXPECT_EQ(
        platform::dump(platform::Json(in_an_hour)),
        platform::dump(platform::Json{
            {"disk_free_change_bytes", 0},
            {"new_large_files",
             {{{"path", (tmp / "Downloads/movie.mov").string()}, {"name", "movie.mov"}, {"size_bytes", 60000000}}}},
            {"removed_files", platform::Json::array()},
            {"app_changes", platform::Json::array()},
            {"plain_english",
             "Your storage hasn't changed noticeably in the last 24 hours. 1 large file "
             "appeared (57 MB). Biggest: movie.mov."}}));

    // Born 25 hours before "now" but modified a minute ago: only the birth time counts.
    auto later = made + std::chrono::hours(25);
    auto minute_ago = platform::unix_seconds(later) - 60;
    // Both stamps now lie well inside the window that ends at "later", so a check by access or
    // modification time would list the file.
    set_times(tmp / "Downloads/movie.mov", minute_ago, minute_ago);
    EXPECT_TRUE(healthlog::what_changed_since_yesterday(later).new_large_files.empty());
    // The cutoff keeps the clock's fraction: born exactly at it is not after it.
    auto born = platform::entry_stat(tmp / "Downloads/movie.mov")->birth;
    auto exactly =
        platform::TimePoint(std::chrono::seconds(born->seconds) + std::chrono::nanoseconds(born->nanoseconds)) +
        std::chrono::hours(24);
    // With "now" exactly 24 hours after the birth, cutoff and birth time are equal and the file is
    // left out. Moving "now" back by one nanosecond puts the birth just after the cutoff, which a
    // comparison in whole seconds would miss.
    EXPECT_TRUE(healthlog::what_changed_since_yesterday(exactly).new_large_files.empty());
    EXPECT_EQ(healthlog::what_changed_since_yesterday(exactly - std::chrono::nanoseconds(1)).new_large_files.size(),
              1u);
}

TEST_F(WhatChangedTest, TenLargestInFolderThenListingOrder) {
    // These three and top.bin have the same size, so their order depends on the folders: Downloads
    // comes before Desktop, and Desktop before Documents.
    for (const char* n : {"d1.bin", "d2.bin", "d3.bin"}) make_sparse(tmp / "Downloads" / n, 70000000);
    make_sparse(tmp / "Desktop/top.bin", 70000000);
    // Eight files compete for five places: biggest.iso, the three from Downloads and top.bin take
    // the other five of the ten.
    for (int i = 0; i < 8; ++i) make_sparse(tmp / "Documents" / ("doc" + std::to_string(i)), 60000000);
    make_sparse(tmp / "Documents/biggest.iso", 80000000);

    auto w = healthlog::what_changed_since_yesterday(made + std::chrono::minutes(1));
    std::vector<std::string> expected = {"biggest.iso"};
    for (const auto& n : listing(tmp / "Downloads")) expected.push_back(n);
    expected.push_back("top.bin");
    // The remaining places go to the equal-sized documents in the order the folder lists them,
    // until ten names are reached.
    for (const auto& n : listing(tmp / "Documents"))
        if (n != "biggest.iso" && expected.size() < 10) expected.push_back(n);
    EXPECT_EQ(names(w.new_large_files), expected);
    // 80 + 4 × 70 + 5 × 60 million bytes, under 1 GB.
    EXPECT_EQ(w.plain_english,
              "Your storage hasn't changed noticeably in the last 24 hours. 10 large files appeared (629 MB). "
              "Biggest: biggest.iso.");
}

// The sentence is built from the change and the file list alone, so no log, files or fixture are
// needed here.
TEST(WhatChangedText, LargeFileSentences) {
    // Names follow the position, f0 first, because the size is read before the element is added.
    // The sizes are given largest first or equal, except in the pair below, where f0 is still
    // named as biggest: the text takes the first entry and does not sort.
    auto files = [](std::vector<std::uint64_t> sizes) {
        std::vector<ChangedFile> out;
        for (auto s : sizes)
            out.push_back({"/h/Downloads/f" + std::to_string(out.size()), "f" + std::to_string(out.size()), s});
        return out;
    };
    const std::string same = "Your storage hasn't changed noticeably in the last 24 hours. ";
    // Exactly 1 GB is still written as 1024 MB. The next case is one byte above it and switches to
    // the GB wording, with "in the last 24 hours" and "total" added.
    EXPECT_EQ(healthlog::what_changed_text(0, files({kGiB})), same + "1 large file appeared (1024 MB). Biggest: f0.");
    EXPECT_EQ(healthlog::what_changed_text(0, files({kGiB / 2, kGiB / 2 + 1})),
              same + "2 large files appeared in the last 24 hours (1.0 GB total). Biggest: f0.");
    // Ten files near the top of 64 bits: the total must not wrap to a small figure.
    EXPECT_EQ(healthlog::what_changed_text(0, files(std::vector<std::uint64_t>(10, 1ull << 63))),
              same + "10 large files appeared in the last 24 hours (85899345920.0 GB total). Biggest: f0.");
}

TEST_F(WhatChangedTest, UnreadableLogGivesTheFixedAnswerWhateverTheFiles) {
    make_sparse(tmp / "Downloads/movie.mov", 60000000);
    // 4096 bytes of 'x' are not a database, so the log exists but cannot be read. The movie would
    // be listed with a readable log, as it is large enough and born within the window; the empty
    // list shows that the failure discards the file results too.
    write_file(tmp / "data/com.veltrane.app/healthlog.db", std::string(4096, 'x'));
    auto w = healthlog::what_changed_since_yesterday(made + std::chrono::hours(1));
    EXPECT_EQ(w.disk_free_change_bytes, 0);
    EXPECT_TRUE(w.new_large_files.empty());
    EXPECT_EQ(w.plain_english, "Not enough history yet. Keep Veltrane open for 24 hours and I'll track what changes.");
}

}  // namespace
