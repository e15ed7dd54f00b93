/*
 * Checks how the text printed by tmutil turns into snapshot dates, ages, counts and a size
 * estimate. The table tests call detect_snapshots through detect_with, which cans the output and
 * pins the clock; two others send the command through lib::handle_request and compare the finished
 * JSON. The runner and clock are replaced by scoped guards, so each test installs its own before
 * it asks for a report.
 */
#include <gtest/gtest.h>

#include "lib/commands.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "test_support.h"
#include "timemachine/snapshots.h"

using namespace testing_support;

namespace {

// 2024-03-10 00:00:30 UTC: half a minute into the day, so calendar days (not 24-hour spans)
// decide the ages.
platform::TimePoint pinned_now() {
    return *platform::time_point(*platform::parse_rfc3339("2024-03-10T00:00:30+00:00"));
}

// The runner is declared before its guard and so outlives it. Besides returning the result, this
// checks that detection runs exactly one command, whatever that command prints or returns.
timemachine::TimeMachineInfo detect_with(const std::string& output, int exit_code = 0) {
    CannedRunner runner;
    runner.answer("tmutil listlocalsnapshots /", output, exit_code);
    platform::ScopedRunner scoped_runner(runner);
    platform::ScopedClock clock(pinned_now());
    auto info = timemachine::detect_snapshots();
    EXPECT_EQ(runner.calls, std::vector<std::string>{"tmutil listlocalsnapshots /"});
    return info;
}

// The age is unsigned: a snapshot dated after the pinned day, or one whose date cannot be read, is
// expected with age 0.
struct Expected {
    std::string date;
    std::uint64_t age;
};

}  // namespace

TEST(TimeMachine, WithoutTmutilTheReportIsEmpty) {
    CannedRunner runner;  // knows no program: tmutil is not started, as on Linux
    platform::ScopedRunner scoped(runner);
    // No clock is pinned, because an empty list has no age to compute. A program that cannot be
    // started still gives a successful reply.
    auto reply = lib::handle_request({"detect_time_machine"});
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, R"({"snapshots":[],"estimated_size_bytes":0,"snapshot_count":0,"cleanable_count":0})");
}

TEST(TimeMachine, RecordedListingsGiveDatesAgesAndCounts) {
    struct Case {
        const char* name;
        std::string output;
        // The date is the fourth piece between dots, with "-" turned into "/" and cut to ten
        // characters: "2024-03-08-101500" gives "2024/03/08". The age comes from the uncut pieces,
        // so "+2024-+03-+09" shows as "+2024/+03/" and still counts as March 9, age 1. The cut
        // counts characters, not bytes: the multi-byte row keeps ten characters in eleven bytes.
        std::vector<Expected> snapshots;
        // Only ages above one day count: in the first row the ages 2, 1 and 0 give 1. A date that
        // does not exist, such as February 30, has age 0 and so is never counted.
        std::uint32_t cleanable;
    } cases[] = {
        {"header and three days",
         "Snapshots for disk /:\n"
         "com.apple.TimeMachine.2024-03-08-101500.local\n"
         "com.apple.TimeMachine.2024-03-09-235959.local\n"
         "com.apple.TimeMachine.2024-03-10-000001.local\n",
         {{"2024/03/08", 2}, {"2024/03/09", 1}, {"2024/03/10", 0}},
         1},
        {"carriage returns",
         "Snapshots for disk /:\r\n"
         "com.apple.TimeMachine.2024-03-08-101500.local\r\n"
         "com.apple.TimeMachine.2024-03-09-235959.local\r\n"
         "com.apple.TimeMachine.2024-03-10-000001.local\r\n",
         {{"2024/03/08", 2}, {"2024/03/09", 1}, {"2024/03/10", 0}},
         1},
        {"no final line feed", "com.apple.TimeMachine.2023-03-10-120000.local", {{"2023/03/10", 366}}, 1},
        {"future date and impossible date",
         "com.apple.TimeMachine.2024-03-11-120000.local\n"
         "com.apple.TimeMachine.2024-02-30-120000.local\n"
         "com.apple.TimeMachine.2024-02-29-120000.local\n"
         "com.apple.TimeMachine.2023-02-29-120000.local\n",
         {{"2024/03/11", 0}, {"2024/02/30", 0}, {"2024/02/29", 10}, {"2023/02/29", 0}},
         1},
        {"skipped lines",
         "com.TimeMachine.2024-03-01-1\n"  // three pieces only
         "com.apple.timemachine.2024-03-01-1.local\n"  // lower case
         "Snapshots for disk /:\n"
         "\n",
         {},
         0},
        {"unreadable dates are listed but never cleanable",
         "com.apple.TimeMachine.2024-0x-01-1.local\n"
         "com.apple.TimeMachine.2024-03.local\n"
         "com.apple.TimeMachine..local\n"
         "com.apple.TimeMachine.-2024-03-01.local\n"
         "com.apple.TimeMachine.++2024-03-01-1.local\n"
         "com.apple.TimeMachine.2024--03-01-1.local\n"
         "com.apple.TimeMachine.99999999999-03-01-1.local\n",
         {{"2024/0x/01", 0},
          {"2024/03", 0},
          {"", 0},
          {"/2024/03/0", 0},
          {"++2024/03/", 0},
          {"2024//03/0", 0},
          {"9999999999", 0}},
         0},
        {"signs and short pieces",
         "com.apple.TimeMachine.+2024-+03-+09.local\n"
         "com.apple.TimeMachine.-1-01-01.local\n"
         "com.apple.TimeMachine.2024-3-9.local\n"
         "x.TimeMachine.y.2024-03-01.z\n",
         // The minus of a year can never be read: the split at "-" takes it away.
         {{"+2024/+03/", 1}, {"/1/01/01", 0}, {"2024/3/9", 1}, {"2024/03/01", 9}},
         1},
        {"multi-byte characters are cut whole",
         "com.apple.TimeMachine.2024-03-0\xC3\xA9\xC3\xA9\xC3\xA9.local\n",
         {{"2024/03/0\xC3\xA9", 0}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = detect_with(c.output);
        // Stops this test on a mismatch, since the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(info.snapshots.size(), c.snapshots.size());
        for (std::size_t i = 0; i < c.snapshots.size(); ++i) {
            EXPECT_EQ(info.snapshots[i].date, c.snapshots[i].date) << i;
            EXPECT_EQ(info.snapshots[i].age_days, c.snapshots[i].age) << i;
        }
        EXPECT_EQ(info.snapshot_count, c.snapshots.size());
        EXPECT_EQ(info.cleanable_count, c.cleanable);
        // The estimate is a flat two billion bytes for each listed snapshot, cleanable or not:
        // three snapshots give 6,000,000,000.
        EXPECT_EQ(info.estimated_size_bytes, c.snapshots.size() * 2'000'000'000ULL);
    }
}

TEST(TimeMachine, FailedRunGivesWhatItPrinted) {
    EXPECT_TRUE(detect_with("", 1).snapshots.empty());
    // A non-zero exit status does not discard the output: the one line printed before status 75 is
    // still counted.
    EXPECT_EQ(detect_with("com.apple.TimeMachine.2024-03-01-000000.local\n", 75).snapshot_count, 1u);
}

TEST(TimeMachine, CommandWritesTheReportInKeyOrder) {
    CannedRunner runner;
    runner.answer("tmutil listlocalsnapshots /",
                  "Snapshots for disk /:\ncom.apple.TimeMachine.2024-03-07-093012.local\n");
    platform::ScopedRunner scoped_runner(runner);
    platform::ScopedClock clock(pinned_now());
    auto reply = lib::handle_request({"detect_time_machine"});
    ASSERT_TRUE(reply.ok);
    // The reply is compared as text, so key order and spacing matter. March 7 is three days before
    // the pinned day, which makes the snapshot cleanable.
    EXPECT_EQ(reply.json, R"({"snapshots":[{"date":"2024/03/07","age_days":3}],"estimated_size_bytes":2000000000,)"
                          R"("snapshot_count":1,"cleanable_count":1})");
}
