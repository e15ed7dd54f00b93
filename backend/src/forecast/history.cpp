/*
 * Logs disk usage and cleanings in a SQLite file and derives growth and days until full from the
 * logged usage. The writers and the forecast reader each run the table setup first and then open a
 * connection of their own, so no connection is shared between calls. Writers put a timestamp and
 * their counts into one INSERT and hand failures back as text. The reader loads the newest 30
 * rows, computes growth from the two ends of that list, then adds the cleaning totals, and on
 * failure returns what it has filled so far.
 */
#include "platform/json.h"
#include "forecast/history.h"

#include <limits>
#include <system_error>

#include "platform/folders.h"
#include "platform/sqlite.h"
#include "platform/wide_int.h"

namespace forecast {

namespace fs = std::filesystem;

// IF NOT EXISTS lets this run before every read and write. A table that is already there keeps its
// columns, so editing this text does not change existing databases.
const char* const kCreateStorageHistorySql =
    "CREATE TABLE IF NOT EXISTS storage_history (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            date TEXT NOT NULL,\n"
    "            used_bytes INTEGER NOT NULL,\n"
    "            free_bytes INTEGER NOT NULL,\n"
    "            total_bytes INTEGER NOT NULL\n"
    "        )";

const char* const kCreateCleanHistorySql =
    "CREATE TABLE IF NOT EXISTS clean_history (\n"
    "            id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            date TEXT NOT NULL,\n"
    "            bytes_freed INTEGER NOT NULL,\n"
    "            items_cleaned INTEGER NOT NULL\n"
    "        )";

namespace {

constexpr std::int64_t kDayNanos = 86400LL * 1000000000LL;

// Checks the folder before touching the database and does not create it; init_history does that,
// which is why callers run it first.
platform::Result<platform::sql::Database> open_history() {
    const platform::StoreFolder p = platform::store_folder();
    if (auto refused = platform::check_store_folder(p); !refused.ok()) return platform::Failure{refused.error()};
    auto opened = platform::sql::Database::open((p.dir / "history.db").string());
    if (auto* e = std::get_if<platform::sql::Error>(&opened)) return platform::Failure{e->message};
    return std::move(std::get<platform::sql::Database>(opened));
}

// `sql` must take the date as ?1 and then one placeholder for each entry of `counts`, in the same
// order.
platform::Result<void> insert(const std::string& sql, const std::vector<std::uint64_t>& counts,
                              platform::TimePoint now) {
    (void)init_history();  // a failure shows up at the open or the insert
    auto opened = open_history();
    if (!opened.ok()) return platform::Failure{"DB error: " + opened.error()};
    auto& db = opened.value();
    auto prepared = db.prepare(sql);
    if (auto* e = std::get_if<platform::sql::Error>(&prepared)) return platform::Failure{"Insert error: " + e->message};
    auto& st = std::get<platform::sql::Statement>(prepared);
    st.bind(1, platform::rfc3339(now));
    // Parameters count from 1 and the date holds the first, so index 0 goes to ?2 and three counts
    // fill ?2 to ?4.
    for (std::size_t i = 0; i < counts.size(); ++i) st.bind_u64(static_cast<int>(i) + 2, counts[i]);
    if (auto e = st.run()) return platform::Failure{"Insert error: " + e->message};
    return {};
}

// Compares with the limit divided by 7, since testing the product itself would already overflow.
// Values beyond that quotient in either direction are clamped to the nearest limit.
std::int64_t saturating_times7(std::int64_t v) {
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    if (v > hi / 7) return hi;
    if (v < lo / 7) return lo;
    return v * 7;
}

}  // namespace

void to_json(platform::Json& j, const StorageSnapshot& s) {
    j = platform::Json::object();
    j["date"] = s.date;
    j["used_bytes"] = s.used_bytes;
    j["free_bytes"] = s.free_bytes;
    j["total_bytes"] = s.total_bytes;
}

void to_json(platform::Json& j, const StorageForecast& f) {
    j = platform::Json::object();
    j["history"] = f.history;
    j["days_until_full"] = platform::optional_json(f.days_until_full);
    j["daily_growth_bytes"] = f.daily_growth_bytes;
    j["weekly_growth_bytes"] = f.weekly_growth_bytes;
    j["total_cleaned_bytes"] = f.total_cleaned_bytes;
    j["total_cleaned_count"] = f.total_cleaned_count;
}

fs::path db_path() { return platform::store_folder().dir / "history.db"; }

// Can be repeated: an existing folder is no error and existing tables are left alone. The folder
// must exist before the open, as SQLite does not create missing directories.
platform::Result<void> init_history() {
    const platform::StoreFolder p = platform::store_folder();
    if (auto refused = platform::check_store_folder(p); !refused.ok())
        return platform::Failure{"Failed to create dir: " + refused.error()};
    // With an error code, a file system error comes back as a Failure instead of an exception.
    std::error_code ec;
    fs::create_directories(p.dir, ec);
    if (ec) return platform::Failure{"Failed to create dir: " + ec.message()};
    auto opened = platform::sql::Database::open(db_path().string());
    if (auto* e = std::get_if<platform::sql::Error>(&opened))
        return platform::Failure{"Failed to open DB: " + e->message};
    auto& db = std::get<platform::sql::Database>(opened);
    for (const char* sql : {kCreateStorageHistorySql, kCreateCleanHistorySql})
        if (auto e = db.exec(sql)) return platform::Failure{"Failed to create table: " + e->message};
    return {};
}

platform::Result<void> record_snapshot(std::uint64_t used_bytes, std::uint64_t free_bytes, std::uint64_t total_bytes,
                                       platform::TimePoint now) {
    return insert("INSERT INTO storage_history (date, used_bytes, free_bytes, total_bytes) VALUES (?1, ?2, ?3, ?4)",
                  {used_bytes, free_bytes, total_bytes}, now);
}

platform::Result<void> record_clean(std::uint64_t bytes_freed, std::uint32_t items_cleaned, platform::TimePoint now) {
    return insert("INSERT INTO clean_history (date, bytes_freed, items_cleaned) VALUES (?1, ?2, ?3)",
                  {bytes_freed, items_cleaned}, now);
}

// Expects the history newest first. Example: 100 GB used at the oldest row and 130 GB at the
// newest, ten days apart, give 3 GB a day and 21 GB a week; with 60 GB free, that is 20 days until
// full. Earlier results are cleared first, so a reused forecast keeps no stale figures.
void fill_growth(StorageForecast& f) {
    f.daily_growth_bytes = 0;
    f.days_until_full.reset();
    if (f.history.size() >= 2) {
        const auto& newest = f.history.front();
        const auto& oldest = f.history.back();
        auto newest_time = platform::parse_rfc3339(newest.date);
        auto oldest_time = platform::parse_rfc3339(oldest.date);
        // Growth per day of the time the listed snapshots span, however many were recorded
        // in it; under a day of history says nothing yet.
        if (newest_time && oldest_time) {
            // In 128 bits: the dates may lie anywhere in years 0000 to 9999.
            auto nanos = [](platform::UnixTime t) {
                // Seconds near year 9999 are about 2.5e11, which in nanoseconds is about 2.5e20,
                // beyond the 9.2e18 a signed 64-bit integer holds.
                return static_cast<platform::Int128>(t.seconds) * 1000000000 + t.nanos;
            };
            const platform::Int128 span = nanos(*newest_time) - nanos(*oldest_time);
            // Also turns away zero and negative spans, so the division below never sees them.
            if (span >= kDayNanos) {
                // Signed, so that shrinking usage gives negative growth instead of wrapping.
                // Multiplying by the day before dividing keeps part days: 3 GB in 36 hours is 2 GB
                // a day.
                const platform::Int128 grown =
                    static_cast<platform::Int128>(static_cast<std::int64_t>(newest.used_bytes)) -
                    static_cast<std::int64_t>(oldest.used_bytes);
                // |grown| < 2^63 and span ≥ one day, so the quotient fits (truncated toward zero).
                f.daily_growth_bytes = static_cast<std::int64_t>(grown * kDayNanos / span);
            }
        }
    }
    // Positive growth rules out division by zero and makes the unsigned cast exact. Part days are
    // dropped: 10 GB free at 3 GB a day gives 3.
    if (f.daily_growth_bytes > 0 && !f.history.empty() && f.history.front().free_bytes > 0)
        f.days_until_full = f.history.front().free_bytes / static_cast<std::uint64_t>(f.daily_growth_bytes);
    f.weekly_growth_bytes = saturating_times7(f.daily_growth_bytes);
}

StorageForecast get_forecast() {
    StorageForecast f;
    (void)init_history();
    auto opened = open_history();
    if (!opened.ok()) return f;
    auto& db = opened.value();

    // Dates sort as text, which matches time order only while they share one format and offset;
    // insert writes them all through rfc3339. The limit counts rows, not days.
    auto prepared =
        db.prepare("SELECT date, used_bytes, free_bytes, total_bytes FROM storage_history ORDER BY date DESC LIMIT 30");
    auto* st = std::get_if<platform::sql::Statement>(&prepared);
    if (!st) return f;
    for (;;) {
        auto stepped = st->step();
        // An error ends the loop just as the last row does, and the rows read before it are still
        // used.
        if (!std::holds_alternative<bool>(stepped) || !std::get<bool>(stepped)) break;
        auto date = st->utf8_text(0);
        auto used = st->count(1), free = st->count(2), total = st->count(3);
        // A row with an unreadable column is skipped, so growth is measured between the newest and
        // oldest readable rows.
        if (date && used && free && total) f.history.push_back({std::move(*date), *used, *free, *total});
    }
    fill_growth(f);

    // SUM over no rows is NULL, which COALESCE turns into 0.
    auto totals =
        db.prepare("SELECT COALESCE(SUM(bytes_freed), 0), COALESCE(SUM(items_cleaned), 0) FROM clean_history");
    if (auto* t = std::get_if<platform::sql::Statement>(&totals)) {
        auto stepped = t->step();
        if (std::holds_alternative<bool>(stepped) && std::get<bool>(stepped)) {
            auto bytes = t->count(0), count = t->count(1);
            // Both totals are set or neither: a count above 32 bits leaves both at zero rather
            // than being cut short.
            if (bytes && count && *count <= UINT32_MAX) {
                f.total_cleaned_bytes = *bytes;
                f.total_cleaned_count = static_cast<std::uint32_t>(*count);
            }
        }
    }
    return f;
}

}  // namespace forecast
