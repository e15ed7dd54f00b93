// Alerts from the last two hours of the health log.
#include <functional>

#include "healthlog/alerts.h"
#include "healthlog_fixture.h"
#include "lib/commands.h"
#include "platform/text.h"

namespace {

using namespace healthlog_testing;
using healthlog::HealthSnapshot;

// n rows, oldest first, one second apart, built by `make(i)` (0 = oldest).
std::vector<HealthSnapshot> rows(std::size_t n, const std::function<HealthSnapshot(std::size_t)>& make) {
    // Timestamps set by the builder are overwritten here, so callers can pass 0 to `row`. The
    // stamps rise by one second from kNow - 1000; even the longest table entry, 13 rows, ends at
    // kNow - 988, so "newest" means the last row in the vector.
    std::vector<HealthSnapshot> out;
    for (std::size_t i = 0; i < n; ++i) {
        auto r = make(i);
        r.timestamp = kNow - 1000 + i;
        out.push_back(r);
    }
    return out;
}

// Only the memory share varies; CPU stays at 10. The lambda captures `values` by reference, which
// holds because `rows` calls it before returning.
std::vector<HealthSnapshot> memory(std::vector<double> values) {
    return rows(values.size(), [&](std::size_t i) { return row(0, 10, values[i]); });
}

// Free space falling evenly from `from` to `to` over n rows.
std::vector<HealthSnapshot> storage(std::size_t n, std::uint64_t from, std::uint64_t to) {
    // The whole drop falls on the newest row: rows 0 to n - 2 hold `from` and row n - 1 holds
    // `to`. With storage(6, 20 GiB, 17 GiB), five rows show 20 and the last shows 17.
    return rows(n, [&](std::size_t i) { return row(0, 10, 40, i + 1 == n ? to : from); });
}

// n rows naming `names[i]` with CPU share `cpu[i]`.
std::vector<HealthSnapshot> heavy(std::vector<std::string> names, std::vector<double> cpu) {
    // Memory at 40 and constant free space keep the other two rules quiet, so a result can come
    // only from the app rule. `names` sets the row count, so `cpu` needs at least as many entries.
    return rows(names.size(), [&](std::size_t i) { return row(0, 10, 40, 0, names[i], cpu[i]); });
}

std::vector<std::string> repeat(const std::string& s, std::size_t n) { return std::vector<std::string>(n, s); }
std::vector<double> repeat(double v, std::size_t n) { return std::vector<double>(n, v); }

// The first argument holds the older rows, since the vectors run oldest first.
template <class T>
std::vector<T> cat(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The pairs of cases pin each limit from both sides. Memory must average strictly above 85.
// Storage needs six rows and a loss above 2 GiB, and becomes urgent above 5 GiB. An app needs
// eight rows above 50.0 among the newest twelve.
TEST(HealthAlerts, RulesAtAndAroundTheirThresholds) {
    const std::string safari = platform::quoted_name("Safari");
    struct Case {
        const char* what;
        // Windows are counted in rows, not minutes: these rows lie a second apart and still raise
        // the "30 minutes" text. Four rows of 100 and six of 80 average 88 overall, but the newest
        // six average 80, so nothing is raised.
        std::vector<HealthSnapshot> rows;
        // Numbers in the message are rounded but the rule uses the exact ones: a loss of 5 GiB
        // plus one byte prints as 5.0 GB and is still urgent, while exactly 5 GiB is a warning.
        std::vector<std::string> expected;  // "type|severity|title|message"
    } cases[] = {
        {"two rows are too few", memory({99, 99}), {}},
        {"three rows averaging 86.67",
         memory({90, 90, 80}),
         {"memory_pressure|warning|Memory is consistently high|Memory has averaged 87% over the last 30 minutes. "
          "Your Mac is likely swapping to disk."}},
        {"a mean of exactly 85", memory({85, 85, 85}), {}},
        {"only the newest six count (old high)", memory({100, 100, 100, 100, 80, 80, 80, 80, 80, 80}), {}},
        {"only the newest six count (new high)",
         memory({0, 0, 0, 0, 90, 90, 90, 90, 90, 90}),
         {"memory_pressure|warning|Memory is consistently high|Memory has averaged 90% over the last 30 minutes. "
          "Your Mac is likely swapping to disk."}},
        {"five rows losing 10 GB", storage(5, 20 * kGiB, 10 * kGiB), {}},
        {"six rows losing 10 GB",
         storage(6, 20 * kGiB, 10 * kGiB),
         {"storage_declining|urgent|Storage dropping fast|You've lost 10.0 GB of free space in the last 2 hours."}},
        {"exactly 2.0 GB", storage(6, 20 * kGiB, 18 * kGiB), {}},
        {"3.0 GB",
         storage(6, 20 * kGiB, 17 * kGiB),
         {"storage_declining|warning|Storage dropping fast|You've lost 3.0 GB of free space in the last 2 hours."}},
        {"exactly 5.0 GB",
         storage(6, 20 * kGiB, 15 * kGiB),
         {"storage_declining|warning|Storage dropping fast|You've lost 5.0 GB of free space in the last 2 hours."}},
        {"just over 5.0 GB",
         storage(6, 20 * kGiB, 15 * kGiB - 1),
         {"storage_declining|urgent|Storage dropping fast|You've lost 5.0 GB of free space in the last 2 hours."}},
        {"free space grew", storage(6, 10 * kGiB, 20 * kGiB), {}},
        {"eight busy Safari rows",
         heavy(cat(repeat("Finder", 4), repeat("Safari", 8)), repeat(60.0, 12)),
         {"heavy_app|info|" + safari + " is running hot|" + safari + " has been using heavy CPU for over an hour."}},
        {"seven busy Safari rows", heavy(cat(repeat("Finder", 5), repeat("Safari", 7)), repeat(60.0, 12)), {}},
        {"exactly 50.0 does not count", heavy(repeat("Safari", 8), cat(repeat(50.0, 1), repeat(60.0, 7))), {}},
        {"older than the newest twelve",
         heavy(cat(repeat("Safari", 1), cat(repeat("Finder", 5), repeat("Safari", 7))), repeat(60.0, 13)),
         {}},
        {"Safari and safari apart", heavy(cat(repeat("Safari", 6), repeat("safari", 6)), repeat(99.0, 12)), {}},
    };
    // In the thirteen-row case Safari is busy eight times, but its first row falls outside the
    // newest twelve, which leaves seven and no alert.
    for (const auto& c : cases) {
        std::vector<std::string> got;
        // Joining the fields and comparing whole vectors also catches an extra, missing or
        // reordered alert.
        for (const auto& a : healthlog::alerts_from(c.rows, kNow)) {
            got.push_back(a.alert_type + "|" + a.severity + "|" + a.title + "|" + a.message);
            // The detection time is the `now` passed in, not the stamp of the newest row.
            EXPECT_EQ(a.detected_at, kNow);
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(HealthAlerts, AllThreeInRuleOrderWithTheirSuggestions) {
    // Every rule fires at once: memory averages 95, Xcode is busy in all 12 rows, and free space
    // falls from 30 GiB to 19 GiB. The reported 11.0 GB therefore spans all twelve rows; the
    // newest six alone would lose only 5.
    auto r = rows(12, [](std::size_t i) { return row(0, 10, 95, (30 - i) * kGiB, "Xcode", 80); });
    // The 42 is unrelated to the row stamps, so finding it in the output shows that it was passed
    // through.
    auto alerts = healthlog::alerts_from(r, 42);
    ASSERT_EQ(alerts.size(), 3u);
    // The app's name stands quoted in the sentences (platform::quoted_name).
    const std::string xcode = platform::quoted_name("Xcode");
    // Comparing the dumped text fixes the order of the keys and of the alerts as well as their
    // values.
    EXPECT_EQ(platform::dump(platform::Json(alerts)),
              R"([{"alert_type":"memory_pressure","severity":"warning","title":"Memory is consistently high",)"
              R"("message":"Memory has averaged 95% over the last 30 minutes. Your Mac is likely swapping to disk.",)"
              R"("suggestion":"Close some browser tabs or apps you're not actively using.","detected_at":42},)"
              R"({"alert_type":"storage_declining","severity":"urgent","title":"Storage dropping fast",)"
              R"("message":"You've lost 11.0 GB of free space in the last 2 hours.",)"
              R"("suggestion":"Something is writing large files. Check Downloads or a running app.","detected_at":42},)"
              R"({"alert_type":"heavy_app","severity":"info","title":")" +
                  xcode +
                  R"( is running hot",)"
                  R"("message":")" +
                  xcode +
                  R"( has been using heavy CPU for over an hour.",)"
                  R"("suggestion":"If you're not actively using )" +
                  xcode +
                  R"(, consider closing it to free up resources.",)"
                  R"("detected_at":42}])");
}

using HealthAlertsLog = HealthLogTest;

TEST_F(HealthAlertsLog, OnlyTheLastTwoHoursCount) {
    // Three rows inside the window (one at its start) and one just outside.
    add({row(kNow - 7201, 10, 99), row(kNow - 7200, 10, 99), row(kNow - 100, 10, 99), row(kNow, 10, 99)});
    // One second later the row at kNow - 7200 is 7201 seconds old and drops out. Two rows remain,
    // below the three that the memory rule needs.
    EXPECT_TRUE(healthlog::detect_proactive_alerts(at(kNow + 1)).empty());
    // At kNow the row aged exactly 7200 seconds still counts, which makes three rows. That is too
    // few for the storage and app rules, so only memory can fire.
    auto alerts = healthlog::detect_proactive_alerts(at(kNow));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].detected_at, kNow);
    EXPECT_EQ(alerts[0].alert_type, "memory_pressure");
}

TEST_F(HealthAlertsLog, AProcessNameKeepsItsTextAndStandsQuotedInEverySentence) {
    // The page records a reading's process by its name text; the log keeps that text, and the
    // alert, the digest and the prediction quote it (platform::quoted_name), whatever it holds.
    const std::string esc = "\xEF\xB7\x90";  // U+FDD0
    const std::string close(platform::kQuoteClose);
    struct Case {
        // `sent` goes into the request; `kept` is what must stand between the quote marks.
        std::string sent, kept;
    };
    // In the last case the first three bytes of the closing mark, EF B7 90, become U+FDD0 plus two
    // hex digits each, so the name cannot end its own quote. Text that merely resembles such an
    // escape, as in the first case, stays unchanged. The literal is split before "b" because C++
    // would otherwise read that letter as part of the hex escape.
    for (const auto& c : std::vector<Case>{{"yes" + esc + "E9lat", "yes" + esc + "E9lat"},
                                           {"nl\nx", "nl\nx"},
                                           {"yes\xE2\x80\xAEgpj.exe", "yes\xE2\x80\xAEgpj.exe"},
                                           // Text no name holds: its quote's end stands for bytes.
                                           {"a" + close + "b", "a" + esc + "EF" + esc + "B7" + esc +
                                                                   "90\xE2\x81\xA9"
                                                                   "b"}}) {
        SCOPED_TRACE(c.sent);
        // A separate data folder for each name keeps earlier readings out, so the counts of 12
        // snapshots and one alert below hold for each case.
        TempDir data;
        ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
        // The requests carry no time, so the clock places both the readings and the later queries
        // at kNow.
        platform::ScopedClock clock{at(kNow)};
        // Twelve readings at 90 exceed the eight needed for a busy app, while memory at 10 and
        // unchanged disk figures leave the other alert rules silent.
        for (int i = 0; i < 12; ++i) {
            auto reply = lib::handle_request({"record_health_snapshot", platform::Json{{"cpuPercent", 90.0},
                                                                                       {"memoryPercent", 10.0},
                                                                                       {"diskFreeBytes", 0},
                                                                                       {"diskUsedBytes", 0},
                                                                                       {"temperatureCelsius", nullptr},
                                                                                       {"topProcess", c.sent},
                                                                                       {"topProcessCpu", 90.0},
                                                                                       {"overallState", "Maxed"}}});
            ASSERT_TRUE(reply.ok) << reply.json;
        }
        auto call = [](const std::string& name, platform::Json args = platform::Json::object()) {
            return platform::Json::parse(lib::handle_request({name, std::move(args)}).json);
        };
        auto timeline = call("get_health_timeline", platform::Json{{"hours", 1}});
        ASSERT_EQ(timeline["snapshots"].size(), 12u);
        // Data fields return the name exactly as sent; only sentences carry the quoted form.
        EXPECT_EQ(timeline["snapshots"][0]["top_process"], c.sent);
        const std::string quoted = platform::quoted_name(c.sent);
        // This ties `quoted` to literal expected text; without it the checks below would only
        // compare the function with itself.
        EXPECT_EQ(quoted, std::string(platform::kQuoteOpen) + c.kept + close);
        auto alerts = call("get_proactive_alerts");
        ASSERT_EQ(alerts.size(), 1u) << alerts.dump();
        EXPECT_EQ(alerts[0]["title"], quoted + " is running hot");
        auto digest = call("get_weekly_digest");
        EXPECT_EQ(digest["heaviest_app"], c.sent);
        EXPECT_EQ(digest["alerts"].back(), quoted + " has been keeping your computer busy");
        auto insights = call("get_predictive_insights");
        // Stops the test before back() is called on an empty list.
        ASSERT_FALSE(insights.empty());
        EXPECT_EQ(insights.back()["title"], quoted + " regularly uses heavy CPU");
    }
}

}  // namespace
