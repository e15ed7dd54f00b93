// The storage history and its forecast.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "forecast/history.h"
#include "lib/commands.h"
#include "platform/folders.h"
#include "platform/sqlite.h"
#include "test_support.h"
#include "platform/wide_int.h"

namespace {

using namespace testing_support;

// 2026-03-01T00:00:00Z
constexpr std::int64_t kMarch1 = 1772323200;

// Turns days after March 1 into a time, counted in whole nanoseconds so that parts of a day
// survive: 0.5 is noon, and 0.999 is 23:58:33.6, just short of a full day.
platform::TimePoint day(double days) {
    return platform::TimePoint(std::chrono::seconds(kMarch1) +
                               std::chrono::nanoseconds(static_cast<std::int64_t>(days * 86400e9)));
}

class Forecast : public ::testing::Test {
protected:
    // Declared before the HOME override that uses its path. Each test gets a new fixture and so
    // starts with no history.
    TempDir home;
    ScopedEnv h{"HOME", home.path().string()};

    // Used and free need not add up to the total: the four-day test stores 249 and 51 GB beside
    // the default 500 GB. A failed ASSERT here leaves this helper only, and the test goes on.
    void snap(double at_day, std::uint64_t used, std::uint64_t free, std::uint64_t total = 500000000000) {
        ASSERT_EQ(error_of(forecast::record_snapshot(used, free, total, day(at_day))), std::nullopt);
    }
    // Runs raw SQL on the history file for states the recording functions do not produce.
    // Initialising first makes sure that the folder and tables exist before the file is opened.
    void sql(const std::string& text) {
        ASSERT_EQ(error_of(forecast::init_history()), std::nullopt);
        auto db = std::get<platform::sql::Database>(platform::sql::Database::open(forecast::db_path().string()));
        auto e = db.exec(text);
        ASSERT_FALSE(e) << e->message;
    }
};

TEST_F(Forecast, PlaceAndTheExactTables) {
    EXPECT_EQ(forecast::db_path(), home.path() / ".veltrane/history.db");
    ASSERT_EQ(error_of(forecast::init_history()), std::nullopt);
    auto db = std::get<platform::sql::Database>(platform::sql::Database::open(forecast::db_path().string()));
    // AUTOINCREMENT makes SQLite add a table of its own, sqlite_sequence, which the name filter
    // drops. Ordering by rowid lists the others as they were created.
    auto st = std::get<platform::sql::Statement>(
        db.prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid"));
    std::vector<std::string> tables;
    while (std::get<bool>(st.step())) tables.push_back(st.column_text(0));
    // SQLite keeps the text of a CREATE statement, spaces and line breaks included, but without IF
    // NOT EXISTS. Re-indenting the source statement would therefore fail this comparison.
    EXPECT_EQ(tables, (std::vector<std::string>{"CREATE TABLE storage_history (\n"
                                                "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                                "            date TEXT NOT NULL,\n"
                                                "            used_bytes INTEGER NOT NULL,\n"
                                                "            free_bytes INTEGER NOT NULL,\n"
                                                "            total_bytes INTEGER NOT NULL\n"
                                                "        )",
                                                "CREATE TABLE clean_history (\n"
                                                "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                                "            date TEXT NOT NULL,\n"
                                                "            bytes_freed INTEGER NOT NULL,\n"
                                                "            items_cleaned INTEGER NOT NULL\n"
                                                "        )"}));
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(std::string(forecast::kCreateCleanHistorySql).rfind("CREATE TABLE IF NOT EXISTS clean_history (\n", 0),
              0u);
}

TEST_F(Forecast, FourSnapshotsOverFourDays) {
    // Newest first: 250.0, 249.6, 249.3, 249.0 GB used, recorded on days 4, 3, 1 and 0.
    snap(0, 249000000000, 51000000000);
    snap(1, 249300000000, 50700000000);
    snap(3, 249600000000, 50400000000);
    snap(4, 250000000000, 50000000000);
    // Growth runs from the oldest to the newest row: (250.0 - 249.0) GB over 4 days is 250,000,000
    // bytes a day, seven times that is 1,750,000,000 a week, and 50 GB free at that pace lasts 200
    // days.
    auto f = forecast::get_forecast();
    EXPECT_EQ(f.daily_growth_bytes, 250000000);
    EXPECT_EQ(f.weekly_growth_bytes, 1750000000);
    EXPECT_EQ(f.days_until_full, 200u);
    ASSERT_EQ(f.history.size(), 4u);
    EXPECT_EQ(f.history.front().date, "2026-03-05T00:00:00+00:00");
    EXPECT_EQ(f.history.back().date, "2026-03-01T00:00:00+00:00");

    // The dashboard records whenever it shows a result: many more rows in between change
    // nothing, since growth is per day, not per row.
    for (int i = 0; i < 20; ++i) snap(3.5 + i * 0.01, 249700000000, 50300000000);
    // The twenty rows fall between days 3.5 and 3.69, so days 0 and 4 are still the ends. The 24
    // rows also stay under the limit of thirty, which would otherwise push out the base.
    auto again = forecast::get_forecast();
    EXPECT_EQ(again.history.size(), 24u);
    EXPECT_EQ(again.daily_growth_bytes, 250000000);
    EXPECT_EQ(again.days_until_full, 200u);

    EXPECT_EQ(
        platform::dump(platform::Json(f))
            .rfind(
                R"({"history":[{"date":"2026-03-05T00:00:00+00:00","used_bytes":250000000000,"free_bytes":50000000000,)"
                R"("total_bytes":500000000000},)",
                0),
        0u);
    auto json = platform::Json(f);
    // Collects the keys as the object yields them, so this checks their order as well as their
    // names.
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"history", "days_until_full", "daily_growth_bytes", "weekly_growth_bytes",
                                              "total_cleaned_bytes", "total_cleaned_count"}));
}

TEST_F(Forecast, GrowthEdgeCases) {
    struct Snap {
        double day;
        std::uint64_t used, free;
    };
    // Days until full is free space over daily growth, rounded down, and is absent when growth is
    // not positive or nothing is free. Exactly a day apart: (1,000,000 - 100) / 1 = 999,900, and
    // 50 / 999,900 gives 0 days, not an absent value. A rise of 3 over 4 days rounds to 0 a day,
    // so there is no estimate; a fall of 400 over 2 days is -200.
    struct Case {
        const char* what;
        std::vector<Snap> snaps;
        std::int64_t daily;
        std::optional<std::uint64_t> days;
    } cases[] = {
        {"empty history", {}, 0, std::nullopt},
        {"one row", {{0, 100, 50}}, 0, std::nullopt},
        {"under a day apart", {{0, 100, 50}, {0.999, 1000000, 50}}, 0, std::nullopt},
        {"exactly a day apart", {{0, 100, 50}, {1, 1000000, 50}}, 999900, 0},
        {"a rise smaller than the days spanned", {{0, 100, 50}, {4, 103, 50}}, 0, std::nullopt},
        {"a fall", {{0, 1000, 50}, {2, 600, 50}}, -200, std::nullopt},
        {"growth but no free space", {{0, 100, 50}, {1, 200, 0}}, 100, std::nullopt},
        {"free below one day's growth", {{0, 100, 50}, {1, 200, 99}}, 100, 0},
        {"growth at the top of the range",
         {{0, 0, 50}, {1, 9223372036854775807ull, 9223372036854775807ull}},
         9223372036854775807ll,
         1},
    };
    for (const auto& c : cases) {
        TempDir other;
        // Covers the fixture's HOME for one round, so a case does not see rows of the case before
        // it.
        ScopedEnv h2("HOME", other.path().string());
        for (const auto& s : c.snaps) snap(s.day, s.used, s.free);
        auto f = forecast::get_forecast();
        EXPECT_EQ(f.history.size(), c.snaps.size()) << c.what;
        EXPECT_EQ(f.daily_growth_bytes, c.daily) << c.what;
        EXPECT_EQ(f.days_until_full, c.days) << c.what;
        // Seven times daily, held at the ends of the range instead of wrapping.
        const platform::Int128 weekly = static_cast<platform::Int128>(c.daily) * 7;
        EXPECT_EQ(f.weekly_growth_bytes, weekly > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(weekly)) << c.what;
    }
}

TEST_F(Forecast, OnlyTheNewestThirtyByDateAreListedAndUsed) {
    // Recorded out of date order: the list follows the date texts.
    for (int i = 34; i >= 0; --i) snap(i, 1000 + 100 * static_cast<std::uint64_t>(i), 5000);
    auto f = forecast::get_forecast();
    // Of 35 rows, the thirty latest dates are days 34 down to 5. By order of insertion they would
    // be days 29 to 0, so a first entry of 4400 shows that the date decides. Growth is (4400 -
    // 1500) / 29 = 100.
    ASSERT_EQ(f.history.size(), 30u);
    EXPECT_EQ(f.history.front().used_bytes, 4400u);  // day 34
    EXPECT_EQ(f.history.back().used_bytes, 1500u);  // day 5: the base of the growth
    EXPECT_EQ(f.daily_growth_bytes, 100);
}

TEST_F(Forecast, MalformedRowsAreLeftOut) {
    snap(0, 1000, 5000);
    snap(2, 1200, 5000);
    // Each row breaks one rule: a negative count, a fraction, a number past 2^63 - 1 that SQLite
    // reads as floating point, a date stored as a blob, a date that is not UTF-8, and a word for a
    // count. An INTEGER column accepts these, because SQLite column types are only preferences.
    sql("INSERT INTO storage_history (date, used_bytes, free_bytes, total_bytes) VALUES "
        "('2026-03-09T00:00:00+00:00', -1, 1, 1), ('2026-03-09T00:00:00+00:00', 1.5, 1, 1), "
        "('2026-03-09T00:00:00+00:00', 1, 9223372036854775808, 1), (x'32303236', 1, 1, 1), "
        "(CAST(x'ff' AS TEXT), 1, 1, 1), ('2026-03-09T00:00:00+00:00', 'lots', 1, 1)");
    auto f = forecast::get_forecast();
    ASSERT_EQ(f.history.size(), 2u);
    // From the two good rows alone: (1200 - 1000) / 2 days. Their dates are earlier than the
    // malformed ones, which would otherwise have become the newest row.
    EXPECT_EQ(f.daily_growth_bytes, 100);
    // A date text that is not a time: the span is unknown, the history too short.
    sql("INSERT INTO storage_history (date, used_bytes, free_bytes, total_bytes) VALUES ('later', 9000, 1, 1)");
    // Dates are ordered as text and a letter sorts after a digit, so this row becomes the newest.
    // It is listed, since its date is valid text, but no span can be taken from it.
    auto g = forecast::get_forecast();
    EXPECT_EQ(g.history.size(), 3u);
    EXPECT_EQ(g.daily_growth_bytes, 0);
    EXPECT_EQ(g.days_until_full, std::nullopt);
}

// The daily figures follow from the day counts: 100,076 days from 2026 to 2300, two days across
// the nanosecond limit in April 2262, and 3,652,424 days from year 0 to the end of 9999. In the
// last case the offset of -01:00 puts the moment in year 10000 in UTC, so growth is 0.
TEST_F(Forecast, GrowthOverFarDates) {
    // Dates past 2262, where a count of nanoseconds since 1970 ends, and at the ends of the
    // four-digit years; a date beyond them is not a time, so the span is unknown.
    struct Case {
        const char* oldest;
        const char* newest;
        std::uint64_t used_before, used_after;
        std::int64_t daily;
    } cases[] = {
        {"2026-01-01T00:00:00+00:00", "2300-01-01T00:00:00+00:00", 1000, 1000 + 100076ull * 1000, 1000},
        {"2262-04-11T00:00:00+00:00", "2262-04-13T00:00:00+00:00", 5000, 7000, 1000},
        {"0000-01-01T00:00:00+00:00", "9999-12-31T00:00:00+00:00", 0, 3652424ull * 5, 5},
        {"0000-01-01T00:00:00+00:00", "9999-12-31T00:00:00+00:00", 0, 9223372036854775807ull,
         9223372036854775807ll / 3652424},
        {"2026-01-01T00:00:00+00:00", "9999-12-31T23:59:59-01:00", 1000, 2000, 0},
    };
    for (const auto& c : cases) {
        TempDir other;
        ScopedEnv h2("HOME", other.path().string());
        // Written as raw SQL because day() counts 64-bit nanoseconds, which reach about 292 years,
        // while these spans run to ten thousand.
        sql(
            fmt::format("INSERT INTO storage_history (date, used_bytes, free_bytes, total_bytes) VALUES "
                        "('{}', {}, 1000000, 2000000), ('{}', {}, 1000000, 2000000)",
                        c.oldest, c.used_before, c.newest, c.used_after));
        auto f = forecast::get_forecast();
        ASSERT_EQ(f.history.size(), 2u) << c.newest;
        // The date comes back as the stored text, offset included, not rewritten in UTC.
        EXPECT_EQ(f.history.front().date, c.newest);
        EXPECT_EQ(f.daily_growth_bytes, c.daily) << c.oldest << " to " << c.newest;
    }
}

TEST_F(Forecast, CleanTotals) {
    EXPECT_EQ(forecast::get_forecast().total_cleaned_bytes, 0u);
    ASSERT_EQ(error_of(forecast::record_clean(1000, 3, day(0))), std::nullopt);
    // Brings the item count to 3 + 4,294,967,292 = 4,294,967,295, the largest 32-bit value, which
    // is still reported.
    ASSERT_EQ(error_of(forecast::record_clean(24, 4294967292u, day(0))), std::nullopt);
    auto f = forecast::get_forecast();
    EXPECT_EQ(f.total_cleaned_bytes, 1024u);
    EXPECT_EQ(f.total_cleaned_count, 4294967295u);
    // One more item is beyond 32 bits: both totals 0, the history stays.
    snap(0, 1, 1);
    ASSERT_EQ(error_of(forecast::record_clean(0, 1, day(0))), std::nullopt);
    auto g = forecast::get_forecast();
    // The byte sum of 1024 would still fit, but the two totals are read together: when one is out
    // of range, both become 0.
    EXPECT_EQ(g.total_cleaned_bytes, 0u);
    EXPECT_EQ(g.total_cleaned_count, 0u);
    EXPECT_EQ(g.history.size(), 1u);
    // A sum that overflows inside the database: 0 as well.
    TempDir other;
    ScopedEnv h2("HOME", other.path().string());
    // The largest value a row can hold, so one more byte makes SQLite's sum fail with an integer
    // overflow. It needs a fresh home, because the first already has totals out of range.
    ASSERT_EQ(error_of(forecast::record_clean(9223372036854775807ull, 1, day(0))), std::nullopt);
    ASSERT_EQ(error_of(forecast::record_clean(1, 1, day(0))), std::nullopt);
    EXPECT_EQ(forecast::get_forecast().total_cleaned_bytes, 0u);
}

TEST_F(Forecast, RecordingFailures) {
    // A count beyond 2^63 - 1 is refused and nothing is stored.
    EXPECT_EQ(error_of(forecast::record_snapshot(9223372036854775808ull, 1, 1, day(0))),
              "Insert error: value 9223372036854775808 is too large for an SQLite integer (at most "
              "9223372036854775807)");
    EXPECT_EQ(error_of(forecast::record_clean(9223372036854775808ull, 1, day(0))),
              "Insert error: value 9223372036854775808 is too large for an SQLite integer (at most "
              "9223372036854775807)");
    // A refused value leaves no row behind, not even one with a shortened or wrapped number.
    EXPECT_TRUE(forecast::get_forecast().history.empty());

    // The trigger makes SQLite refuse the insert while the table itself stays sound, so the
    // database's own message can be followed through the command. The reply is a JSON string,
    // hence the quotes inside the expected text.
    sql("CREATE TRIGGER no_rows BEFORE INSERT ON storage_history BEGIN SELECT RAISE(ABORT, 'read-only history'); END");
    EXPECT_EQ(lib::handle_request(lib::Request{"record_storage_snapshot",
                                               platform::Json{{"usedBytes", 1}, {"freeBytes", 2}, {"totalBytes", 3}}})
                  .json,
              "\"Insert error: read-only history\"");

    // A file where the .veltrane folder belongs: recording fails, the forecast is empty.
    TempDir other;
    ScopedEnv h2("HOME", other.path().string());
    write_file(other.path() / ".veltrane", "x");
    // The same obstacle gives two messages: initialising reports the folder it cannot make, while
    // the clean command below reports the database file it cannot open.
    EXPECT_EQ(error_of(forecast::init_history()), "Failed to create dir: Not a directory");
    auto reply = lib::handle_request(
        lib::Request{"record_clean_action", platform::Json{{"bytesFreed", 1}, {"itemsCleaned", 2}}});
    EXPECT_EQ(reply.json, "\"DB error: unable to open database file\"");
    // Reading does not pass the failure on: the caller gets a complete reply with an empty list,
    // zeros and null, the same shape as for a new user.
    EXPECT_EQ(lib::handle_request(lib::Request{"get_storage_forecast", platform::Json::object()}).json,
              R"({"history":[],"days_until_full":null,"daily_growth_bytes":0,"weekly_growth_bytes":0,)"
              R"("total_cleaned_bytes":0,"total_cleaned_count":0})");
}

TEST_F(Forecast, ATableThatCannotBeQueriedGivesTheEmptyForecast) {
    // A view named like the table: creation is skipped, its columns do not fit the query.
    ASSERT_EQ(error_of(forecast::init_history()), std::nullopt);
    sql("DROP TABLE storage_history; CREATE VIEW storage_history AS SELECT 1 AS x");
    // The view has no date or byte columns, so the query fails, and the reader gives the empty
    // forecast instead of an error.
    EXPECT_TRUE(forecast::get_forecast().history.empty());
}

TEST_F(Forecast, CommandsRecordWithTheSystemClock) {
    // Noon on March 1 plus a quarter of a second. The stored date then ends in .250, where the
    // whole-second times elsewhere in these tests have no fraction at all.
    platform::ScopedClock clock(day(0.5) + std::chrono::milliseconds(250));
    EXPECT_EQ(lib::handle_request(lib::Request{"record_storage_snapshot",
                                               platform::Json{{"usedBytes", 7}, {"freeBytes", 8}, {"totalBytes", 15}}})
                  .json,
              "null");
    // A single row gives no span to measure, so growth is 0 and the days are null although free
    // space is known.
    EXPECT_EQ(lib::handle_request(lib::Request{"get_storage_forecast", platform::Json::object()}).json,
              R"({"history":[{"date":"2026-03-01T12:00:00.250+00:00","used_bytes":7,"free_bytes":8,"total_bytes":15}],)"
              R"("days_until_full":null,"daily_growth_bytes":0,"weekly_growth_bytes":0,"total_cleaned_bytes":0,)"
              R"("total_cleaned_count":0})");
}

// Stands outside the fixture, which would set HOME to a temporary folder.
TEST(ForecastPlace, WithoutAHomeFolderTmpStandsIn) {
    // No home folder at all: neither $HOME nor a password entry for this user id.
    ScopedEnv h("HOME", std::nullopt);
    // Clearing HOME is not enough, as the user's password entry would supply a home folder; the
    // lookup is replaced by one that finds nobody.
    platform::ScopedUserLookup no_entry([] { return std::optional<platform::UserEntry>(); });
    EXPECT_EQ(forecast::db_path(), fs::path("/tmp/.veltrane/history.db"));
}

}  // namespace
