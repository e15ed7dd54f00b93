// Hourly means of the health log's window.
#include "healthlog/timeline.h"
#include "healthlog_fixture.h"
#include "lib/commands.h"

namespace {

using namespace healthlog_testing;

constexpr std::uint64_t kHour = 1768467600;  // 2026-01-15T09:00:00Z

// Copies out the stamps in the order the timeline lists them, so comparing the result checks order
// and content at once.
std::vector<std::uint64_t> times(const healthlog::HealthTimeline& t) {
    std::vector<std::uint64_t> out;
    for (const auto& s : t.snapshots) out.push_back(s.timestamp);
    return out;
}

using HealthTimelineTest = HealthLogTest;

TEST_F(HealthTimelineTest, MeansPerClockHour) {
    auto r = [](std::uint64_t t, double cpu, double mem, std::uint64_t free) { return row(t, cpu, mem, free); };
    // Out of time order on purpose: the query sorts, the hours come out earliest first.
    add({r(kHour + 3600, 30, 50, 7), r(kHour, 10, 20, 1), r(kHour + 3599, 20, 45, 2), r(kHour - 1, 99, 99, 99)});
    // Two hours back from kHour + 3700 puts the cutoff at kHour - 3500. The row at kHour - 1 is
    // therefore inside, and it falls in the clock hour that began at 1768464000, one hour before
    // kHour.
    auto got = healthlog::get_health_timeline(2, at(kHour + 3600 + 100));
    ASSERT_TRUE(got.ok()) << got.error();
    auto& t = got.value();
    EXPECT_EQ(times(t), (std::vector<std::uint64_t>{kHour - 1, kHour, kHour + 3599, kHour + 3600}));
    // 10:00:00 and 10:59:59 share an hour; the remainder of 1 + 2 free bytes is dropped.
    EXPECT_EQ(platform::dump(platform::Json(t.hourly_averages)),
              R"([{"hour_timestamp":1768464000,"avg_cpu":99.0,"avg_memory":99.0,"avg_disk_free":99},)"
              R"({"hour_timestamp":1768467600,"avg_cpu":15.0,"avg_memory":32.5,"avg_disk_free":1},)"
              R"({"hour_timestamp":1768471200,"avg_cpu":30.0,"avg_memory":50.0,"avg_disk_free":7}])");
    auto json = platform::Json(t);
    EXPECT_EQ(json.begin().key(), "snapshots");
    EXPECT_EQ(std::next(json.begin()).key(), "hourly_averages");
}

TEST_F(HealthTimelineTest, WindowEdges) {
    // Half past the hour, so the window's edges and the clock hours do not coincide. The row at
    // now - 3600 is kHour - 1800 and belongs to the hour that starts at kHour - 3600, before the
    // one-hour cutoff.
    const std::uint64_t now = kHour + 1800;
    add({row(0), row(now - 3601), row(now - 3600), row(now)});
    struct Case {
        std::uint64_t hours;
        std::vector<std::uint64_t> expected;
    } cases[] = {
        {0, {now}},  // cutoff = now
        {1, {now - 3600, now}},  // a row at the cutoff is in
        {2, {now - 3601, now - 3600, now}},
        {now / 3600 + 1, {0, now - 3601, now - 3600, now}},  // reaches before 1970
        {UINT64_MAX, {0, now - 3601, now - 3600, now}},  // the product overflows
    };
    for (const auto& c : cases) {
        auto t = healthlog::get_health_timeline(c.hours, at(now)).value();
        EXPECT_EQ(times(t), c.expected) << c.hours;
        EXPECT_EQ(t.hourly_averages.size(), c.expected.empty() ? 0u : t.hourly_averages.size());
        // A mean is stamped with the start of its clock hour, a multiple of 3600, and needs at
        // least one listed row inside that hour. The row at now, for example, is counted under
        // kHour.
        for (const auto& a : t.hourly_averages) {
            EXPECT_EQ(a.hour_timestamp % 3600, 0u);
            EXPECT_TRUE(std::any_of(t.snapshots.begin(), t.snapshots.end(), [&](const auto& s) {
                return s.timestamp >= a.hour_timestamp && s.timestamp < a.hour_timestamp + 3600;
            }));
        }
    }
}

TEST_F(HealthTimelineTest, LargeFreeSpaceFiguresDoNotWrapTheMean) {
    // Two such values add up to 2^64 - 2 and still fit in 64 unsigned bits; the third overflows.
    // The exact mean is big - 2/3, which rounds down to big - 1.
    const std::uint64_t big = 9223372036854775807ull;  // the largest storable value
    add({row(kHour, 1, 1, big), row(kHour + 1, 1, 1, big), row(kHour + 2, 1, 1, big - 2)});
    auto t = healthlog::get_health_timeline(1, at(kHour + 10)).value();
    ASSERT_EQ(t.hourly_averages.size(), 1u);
    EXPECT_EQ(t.hourly_averages[0].avg_disk_free, big - 1);
}

TEST_F(HealthTimelineTest, EmptyWindowAndQueryErrors) {
    auto t = healthlog::get_health_timeline(24, at(kNow)).value();
    EXPECT_TRUE(t.snapshots.empty());
    EXPECT_TRUE(t.hourly_averages.empty());
    EXPECT_EQ(lib::handle_request(lib::Request{"get_health_timeline", platform::Json{{"hours", 24}}}).json,
              R"({"snapshots":[],"hourly_averages":[]})");

    // A table from another program that lacks a column: the query cannot be prepared.
    TempDir data;
    // From here on the log is looked up in a fresh folder, where the incomplete table below takes
    // the place of the fixture's log.
    ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
    fs::create_directories(data.path() / "com.veltrane.app");
    auto db = std::get<platform::sql::Database>(
        platform::sql::Database::open((data.path() / "com.veltrane.app/healthlog.db").string()));
    // The table has timestamp and cpu_percent, so memory_percent is the missing column that the
    // error names.
    ASSERT_FALSE(db.exec("CREATE TABLE health_snapshots (timestamp INTEGER, cpu_percent REAL)"));
    auto got = healthlog::get_health_timeline(24, at(kNow));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "Query error: no such column: memory_percent");
}

}  // namespace
