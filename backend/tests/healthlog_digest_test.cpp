// The weekly digest: figures, warnings and the report.
#include "healthlog/digest.h"
#include "healthlog_fixture.h"
#include "lib/commands.h"
#include "platform/text.h"

namespace {

using namespace healthlog_testing;
using healthlog::HealthSnapshot;

// Every row made here has timestamp 0 and a top CPU of 5.0, so in the digest_from tests the order
// of the vector is what makes a row the first or the last.
HealthSnapshot r(double cpu, double mem, std::uint64_t free, const std::string& app, const std::string& state) {
    return row(0, cpu, mem, free, app, 5.0, state);
}

// Worked by hand: CPU (40 + 60 + 80) / 3 = 60, memory (60 + 95 + 70) / 3 = 75. The disk change is
// last minus first, 93 - 100 = -7 GiB = -7516192768 bytes. "Working" stands in 2 of 3 rows, and
// "idle" is passed over as an app, which leaves render-worker with 2.
TEST(WeeklyDigest, WorkedExample) {
    auto d = healthlog::digest_from(
        {r(40, 60, 100 * kGiB, "render-worker", "Light"), r(60, 95, 98 * kGiB, "idle", "Working"),
         r(80, 70, 93 * kGiB, "render-worker", "Working")},
        10, 604810);
    // The app's name stands quoted in the sentences (platform::quoted_name), as it is in its field.
    const std::string worker = platform::quoted_name("render-worker");
    // Comparing the whole dump also pins the key order and the number format (60.0, not 60). The
    // quoted name is spliced into the expected JSON as it is, so this works only while quoted_name
    // yields nothing that JSON must escape. The report repeats the alerts after "Heads up", joined
    // by a full stop and a blank.
    EXPECT_EQ(
        platform::dump(platform::Json(d)),
        R"({"period_start":10,"period_end":604810,"avg_cpu_percent":60.0,"peak_cpu_percent":80.0,)"
        R"("avg_memory_percent":75.0,"peak_memory_percent":95.0,"disk_space_change_bytes":-7516192768,)"
        R"("most_common_state":"Working","heaviest_app":"render-worker","heaviest_app_appearances":2,)"
        R"("total_snapshots":3,"alerts":["Your free space decreased by 7.0 GB this week",)"
        R"("Memory pressure reached critical levels",")" +
            worker +
            R"( has been keeping your computer busy"],)"
            R"("plain_english":"This week, your computer spent most of its time in 'Working' mode. Your computer )"
            R"(was working hard this week (avg 60% CPU). )" +
            worker +
            R"( was the main demand, appearing in 2 of 3 )"
            R"(checks. Memory hit 95% at peak — your Mac had to use disk as overflow at least once, which slows )"
            R"(everything. You lost 7.0 GB of free space this week. Storage is trending down. \nHeads up: Your free )"
            R"(space decreased by 7.0 GB this week. Memory pressure reached critical levels. )" +
            worker +
            R"( has been )"
            R"(keeping your computer busy"})");
}

// Each limit is tried at its exact value and just beyond, because the sentences and the alerts
// have separate limits. A loss gets a sentence past 1 GiB but an alert past 5 GiB; CPU reads as
// hard-working from 50, but the busy alert needs more than 50.
TEST(WeeklyDigest, ThresholdsOfTheWarningsAndSentences) {
    // All rows below have the state "Light", so each expected report opens with this sentence and
    // a case spells out just what follows it.
    const std::string mode = "This week, your computer spent most of its time in 'Light' mode. ";
    const std::string worker = platform::quoted_name("render-worker");
    // Signed on purpose: -g on the unsigned kGiB would wrap to a huge positive number instead of a
    // loss.
    const std::int64_t g = static_cast<std::int64_t>(kGiB);
    // Two rows whose means are the given CPU and memory figures, one of them the peaks.
    auto two = [](double cpu_avg, double mem_avg, double cpu_peak, double mem_peak, std::int64_t change,
                  const std::string& app = "render-worker") {
        // 100 GiB leaves room for the largest loss tried, 5 GiB and one byte, so the second row's
        // free space does not drop below zero.
        const std::uint64_t base = 100 * kGiB;
        // The first row is twice the mean minus the peak: for mean 19.9 and peak 20 it is 19.8,
        // and (19.8 + 20) / 2 = 19.9. A peak far above the mean makes it negative, as 2 * 10 - 95
        // = -75, which still gives the right mean. The peak passed in must not be below the mean,
        // or the first row would become the peak.
        return std::vector<HealthSnapshot>{
            r(2 * cpu_avg - cpu_peak, 2 * mem_avg - mem_peak, base, app, "Light"),
            r(cpu_peak, mem_peak, static_cast<std::uint64_t>(static_cast<std::int64_t>(base) + change), app, "Light")};
    };
    // Figures are compared before they are shortened for display: 50.5 raises the busy alert yet
    // prints as 50%, and a peak of 90.5 counts as over 90 yet prints as 90%. When the memory peak
    // is over 90, its sentence takes the place of the one about a raised average, as the case with
    // average 80 shows.
    struct Case {
        const char* what;
        std::vector<HealthSnapshot> rows;
        std::vector<std::string> alerts;
        // The full text, so a change of wording, spacing or sentence order fails here. With no
        // usable app name the report says None without quoting, while an app really called "None"
        // appears in its quoted form; that is how the last two cases differ.
        std::string report;
    } cases[] = {
        {"cpu below 20",
         two(19.9, 10, 20, 10, 0),
         {},
         mode + "CPU usage was low — your computer had plenty of breathing room."},
        {"cpu exactly 20",
         two(20, 10, 20, 10, 0),
         {},
         mode + "Average CPU was 20%, which is normal. " + worker + " appeared most often as the heaviest app."},
        {"cpu exactly 50: hard-working sentence, no busy alert",
         two(50, 10, 50, 10, 0),
         {},
         mode + "Your computer was working hard this week (avg 50% CPU). " + worker +
             " was the main demand, appearing in 2 of 2 checks."},
        {"cpu just over 50",
         two(50.5, 10, 51, 10, 0),
         {worker + " has been keeping your computer busy"},
         mode + "Your computer was working hard this week (avg 50% CPU). " + worker +
             " was the main demand, appearing in 2 of 2 checks. \nHeads up: " + worker +
             " has been keeping your computer busy"},
        {"peak cpu exactly 95",
         two(10, 10, 95, 10, 0),
         {},
         mode + "CPU usage was low — your computer had plenty of breathing room."},
        {"peak cpu over 95",
         two(10, 10, 95.5, 10, 0),
         {"Your CPU hit maximum capacity at least once this week"},
         mode + "CPU usage was low — your computer had plenty of breathing room. \nHeads up: Your CPU hit maximum "
                "capacity at least once this week"},
        {"peak memory exactly 90, average 70",
         two(10, 70, 10, 90, 0),
         {},
         mode + "CPU usage was low — your computer had plenty of breathing room."},
        {"peak memory exactly 90, average over 70",
         two(10, 70.5, 10, 90, 0),
         {},
         mode + "CPU usage was low — your computer had plenty of breathing room. Memory averaged 70% — "
                "consistently elevated but manageable."},
        {"peak memory over 90",
         two(10, 80, 10, 90.5, 0),
         {"Memory pressure reached critical levels"},
         mode + "CPU usage was low — your computer had plenty of breathing room. Memory hit 90% at peak — your Mac "
                "had to use disk as overflow at least once, which slows everything. \nHeads up: Memory pressure "
                "reached critical levels"},
        {"lost exactly 1 GiB",
         two(10, 10, 10, 10, -g),
         {},
         mode + "CPU usage was low — your computer had plenty of breathing room."},
        {"lost just over 1 GiB",
         two(10, 10, 10, 10, -g - 1),
         {},
         mode + "CPU usage was low — your computer had plenty of breathing room. You lost 1.0 GB of free space this "
                "week. Storage is trending down."},
        {"lost exactly 5 GiB",
         two(10, 10, 10, 10, -5 * g),
         {},
         mode + "CPU usage was low — your computer had plenty of breathing room. You lost 5.0 GB of free space this "
                "week. Storage is trending down."},
        {"lost just over 5 GiB",
         two(10, 10, 10, 10, -5 * g - 1),
         {"Your free space decreased by 5.0 GB this week"},
         mode + "CPU usage was low — your computer had plenty of breathing room. You lost 5.0 GB of free space this "
                "week. Storage is trending down. \nHeads up: Your free space decreased by 5.0 GB this week"},
        {"gained exactly 1 GiB",
         two(10, 10, 10, 10, g),
         {},
         mode + "CPU usage was low — your computer had plenty of breathing room."},
        {"gained 1.5 GiB",
         two(10, 10, 10, 10, g + g / 2),
         {},
         mode + "CPU usage was low — your computer had plenty of breathing room. You gained 1.5 GB of free space — "
                "nice work keeping things tidy."},
        {"only idle and empty names",
         {r(30, 10, 0, "idle", "Light"), r(30, 10, 0, "", "Light")},
         {},
         mode + "Average CPU was 30%, which is normal. None appeared most often as the heaviest app."},
        {"an app named None is a name",
         {r(30, 10, 0, "None", "Light"), r(30, 10, 0, "None", "Light")},
         {},
         mode + "Average CPU was 30%, which is normal. " + platform::quoted_name("None") +
             " appeared most often as the heaviest app."},
    };
    for (const auto& c : cases) {
        // The bounds 0 and kNow leave no trace in the two fields compared, so one pair serves all
        // cases.
        auto d = healthlog::digest_from(c.rows, 0, kNow);
        EXPECT_EQ(d.alerts, c.alerts) << c.what;
        EXPECT_EQ(d.plain_english, c.report) << c.what;
    }
}

// Each state occurs twice, and so does each app, so nothing but the tie rule and the "idle"
// exclusion decides the result.
TEST(WeeklyDigest, CountsAndTies) {
    // "Idle" is an app; only the exact "idle" is left out. Ties go to the first seen.
    auto d =
        healthlog::digest_from({r(1, 1, 5, "idle", "Busy"), r(1, 1, 5, "idle", "Light"), r(1, 1, 5, "Idle", "Light"),
                                r(1, 1, 5, "Mail", "Busy"), r(1, 1, 5, "Mail", ""), r(1, 1, 5, "Idle", "")},
                               0, 1);
    // Busy, Light and the empty state have two rows each; Busy is in the first row and wins.
    EXPECT_EQ(d.most_common_state, "Busy");
    // The lowercase "idle" has two rows and comes first, so it would win if it were counted. Of
    // the rest, "Idle" appears in row 3 and "Mail" in row 4, two times each.
    EXPECT_EQ(d.heaviest_app, "Idle");
    EXPECT_EQ(d.heaviest_app_appearances, 2u);
    // Rows whose app is left out of the app count still count as snapshots.
    EXPECT_EQ(d.total_snapshots, 6u);

    // One row: its own values, no change; all-negative values peak at 0.
    auto one = healthlog::digest_from({r(-3, -4, 9, "x", "Light")}, 0, 1);
    EXPECT_EQ(one.avg_cpu_percent, -3);
    EXPECT_EQ(one.avg_memory_percent, -4);
    EXPECT_EQ(one.peak_cpu_percent, 0.0);
    EXPECT_EQ(one.peak_memory_percent, 0.0);
    // The one row is both first and last, so the change is 9 - 9.
    EXPECT_EQ(one.disk_space_change_bytes, 0);
}

// The values are 2^63 - 1, the largest a signed 64-bit integer holds. A detour through double
// would round them to 2^63, so the subtraction has to stay in integers.
TEST(WeeklyDigest, LargestStorableFreeSpaceChangesStayExact) {
    const std::uint64_t top = 9223372036854775807ull;
    auto down = healthlog::digest_from({r(1, 1, top, "a", "s"), r(1, 1, 0, "a", "s")}, 0, 1);
    // 0 - (2^63 - 1) is one above the smallest signed 64-bit value, so the largest possible loss
    // still fits the field.
    EXPECT_EQ(down.disk_space_change_bytes, -9223372036854775807ll);
    auto up = healthlog::digest_from({r(1, 1, 0, "a", "s"), r(1, 1, top, "a", "s")}, 0, 1);
    EXPECT_EQ(up.disk_space_change_bytes, 9223372036854775807ll);
}

using WeeklyDigestLog = HealthLogTest;

// Unlike the tests above, this one goes through the log file, and so checks which rows
// generate_weekly_digest picks as well as the sums.
TEST_F(WeeklyDigestLog, SevenDayWindowAndTheEmptyDigest) {
    // One second older than seven days (604800 s), so the window is empty although the log is not.
    add({row(kNow - 604801, 99, 99)});
    // The start is 1768469400 - 604800 = 1767864600. An empty window is a success with placeholder
    // names and zero figures, not an error.
    EXPECT_EQ(platform::dump(platform::Json(healthlog::generate_weekly_digest(at(kNow)).value())),
              R"({"period_start":1767864600,"period_end":1768469400,"avg_cpu_percent":0.0,"peak_cpu_percent":0.0,)"
              R"("avg_memory_percent":0.0,"peak_memory_percent":0.0,"disk_space_change_bytes":0,)"
              R"("most_common_state":"Unknown","heaviest_app":"None","heaviest_app_appearances":0,)"
              R"("total_snapshots":0,"alerts":[],"plain_english":"Not enough data yet. Keep Veltrane open for a )"
              R"(few days and I'll have a full report for you."})");
    // Exactly seven days old is still inside the window. The row added before stays in the log.
    add({row(kNow - 604800, 30, 20)});
    auto d = healthlog::generate_weekly_digest(at(kNow)).value();
    EXPECT_EQ(d.total_snapshots, 1u);
    // An average of 30 shows that the older row was left out; with it the result would be (99 +
    // 30) / 2 = 64.5.
    EXPECT_EQ(d.avg_cpu_percent, 30);
    // Early in 1970 the window starts at 0.
    EXPECT_EQ(healthlog::generate_weekly_digest(at(100)).value().period_start, 0u);
}

}  // namespace
