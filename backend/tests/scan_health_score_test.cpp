// The disk health score: free-space bands, cleanable share, items to archive, grades.
#include <gtest/gtest.h>

#include <map>

#include "scanner/health_score.h"

namespace {

constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;

// Builds the input for the score without scanning anything. The byte totals are set directly and
// the items carry no sizes, so the cleanable share and the archive count vary independently of
// each other.
scanner::ScanResult result_with(std::uint64_t safe, int archive_items, std::uint64_t review = 0) {
    scanner::ScanResult r;
    r.safe_recovery_bytes = safe;
    r.review_recovery_bytes = review;
    for (int i = 0; i < archive_items; ++i) {
        scanner::ScannedItem item;
        item.safety = scanner::Safety::Archive;
        r.items.push_back(item);
    }
    // One Review item is appended whatever the arguments, so the score has to count Archive items
    // rather than the length of the list. With archive_items at 5 the list holds 6 entries, and
    // the "five to archive" row still expects no deduction.
    scanner::ScannedItem other;
    other.safety = scanner::Safety::Review;
    r.items.push_back(other);
    return r;
}

}  // namespace

TEST(HealthScore, Table) {
    const std::string ok_free = "\u2713 Healthy free space level";
    const std::string ok_clean = "\u2713 Minimal cleanable data";
    const std::string ok_stale = "\u2713 No stale items detected";
    struct Case {
        const char* what;
        std::uint64_t total, free, safe;
        int archive;
        int score;
        const char* grade;
        std::vector<std::string> factors;
    };
    // Scores start at 100. Free space below 20, 10 or 5 percent costs 10, 25 or 40 points, a
    // cleanable share costs 10 from 6 percent and 20 from 16, and more than five archive items
    // cost 10. The worst case is 100 - 40 - 20 - 10 = 30. Fractional sizes multiply before
    // dividing, since 499 / 100 alone would truncate to 4. The share counts in whole percent: 5.9
    // GiB of 100 is 5 and costs nothing. A total of 0 skips both disk bands but not the archive
    // one.
    const std::vector<Case> cases = {
        {"5 GiB free of 100", 100 * GiB, 5 * GiB, 0, 0, 75, "B", {"Low: Less than 10% free space", ok_clean, ok_stale}},
        {"4.99 GiB free",
         100 * GiB,
         499 * GiB / 100,
         0,
         0,
         60,
         "C",
         {"Critical: Less than 5% free space", ok_clean, ok_stale}},
        {"20 GiB free", 100 * GiB, 20 * GiB, 0, 0, 100, "A+", {ok_free, ok_clean, ok_stale}},
        {"19.99 GiB free",
         100 * GiB,
         1999 * GiB / 100,
         0,
         0,
         90,
         "A",
         {"Below recommended 20% free space", ok_clean, ok_stale}},
        {"total 0", 0, 0, 50 * GiB, 5, 100, "A+", {ok_free, ok_clean, ok_stale}},
        {"total 0, six to archive", 0, 7, 0, 6, 90, "A", {ok_free, ok_clean, "6 items should be archived"}},
        {"6 GiB safe", 100 * GiB, 50 * GiB, 6 * GiB, 0, 90, "A", {ok_free, "6% cleanable data accumulated", ok_stale}},
        {"5.9 GiB safe", 100 * GiB, 50 * GiB, 59 * GiB / 10, 0, 100, "A+", {ok_free, ok_clean, ok_stale}},
        {"15.9 GiB safe",
         100 * GiB,
         50 * GiB,
         159 * GiB / 10,
         0,
         90,
         "A",
         {ok_free, "15% cleanable data accumulated", ok_stale}},
        {"16 GiB safe",
         100 * GiB,
         50 * GiB,
         16 * GiB,
         0,
         80,
         "B",
         {ok_free, "16% of disk is cleanable cache data", ok_stale}},
        {"five to archive", 100 * GiB, 50 * GiB, 0, 5, 100, "A+", {ok_free, ok_clean, ok_stale}},
        {"six to archive", 100 * GiB, 50 * GiB, 0, 6, 90, "A", {ok_free, ok_clean, "6 items should be archived"}},
        {"worst case",
         100 * GiB,
         1 * GiB,
         40 * GiB,
         9,
         30,
         "F",
         {"Critical: Less than 5% free space", "40% of disk is cleanable cache data", "9 items should be archived"}},
        {"safe beyond the volume",
         100 * GiB,
         50 * GiB,
         300 * GiB,
         0,
         80,
         "B",
         {ok_free, "300% of disk is cleanable cache data", ok_stale}},
        {"free beyond the volume", 100 * GiB, 150 * GiB, 0, 0, 100, "A+", {ok_free, ok_clean, ok_stale}},
    };
    for (const auto& c : cases) {
        auto h = scanner::calculate_health_score(result_with(c.safe, c.archive), c.total, c.free);
        EXPECT_EQ(h.score, c.score) << c.what;
        EXPECT_EQ(h.grade, c.grade) << c.what;
        // The whole vector is compared, so the order is fixed too: free space, then cleanable
        // share, then archive items, one text for each even when nothing is deducted.
        EXPECT_EQ(h.factors, c.factors) << c.what;
    }
}

TEST(HealthScore, ReviewAndArchiveBytesDoNotCountAsCleanable) {
    // If either 90 GiB amount were counted, the share would be 90 percent of the volume and the
    // score would drop to 80.
    auto r = result_with(0, 0, 90 * GiB);
    r.archive_recovery_bytes = 90 * GiB;
    auto h = scanner::calculate_health_score(r, 100 * GiB, 50 * GiB);
    EXPECT_EQ(h.score, 100);
    EXPECT_EQ(h.factors[1], "\u2713 Minimal cleanable data");
}

TEST(HealthScore, EveryScoreHasItsGrade) {
    // Reachable scores and their grades: free band x cleanable band x archive band.
    std::map<int, std::string> seen;
    // One value for each free-space band, costing 40, 25, 10 and 0 points; the cleanable sizes
    // below cost 0, 10 and 20.
    const std::uint64_t frees[] = {1 * GiB, 7 * GiB, 15 * GiB, 50 * GiB};
    const std::uint64_t safes[] = {0, 10 * GiB, 30 * GiB};
    for (auto f : frees)
        for (auto s : safes)
            for (int a : {0, 6}) {
                auto h = scanner::calculate_health_score(result_with(s, a), 100 * GiB, f);
                seen[h.score] = h.grade;
            }
    // The 24 combinations fall on 12 distinct scores because different deductions can add up
    // alike: 80 comes from 100 - 20 as well as from 100 - 10 - 10. A change to any deduction
    // shifts the keys of this map, not just the grades.
    const std::map<int, std::string> want = {{100, "A+"}, {90, "A"}, {80, "B"}, {75, "B"}, {70, "B"}, {65, "C"},
                                             {60, "C"},   {55, "C"}, {50, "D"}, {45, "D"}, {40, "D"}, {30, "F"}};
    EXPECT_EQ(seen, want);
}
