// The health log file: place, schema, insert with the 30-day prune, the row reader and the
// failures of the database.
#include <sys/stat.h>

#include <functional>

#include "healthlog/store.h"
#include "healthlog/timeline.h"
#include "healthlog_fixture.h"
#include "lib/commands.h"
#include "platform/folders.h"

namespace {

using namespace healthlog_testing;

// Sends a command by name through the dispatcher, so argument checks and the JSON form of results
// and errors are tested too.
lib::Reply call(const std::string& name, platform::Json args = platform::Json::object()) {
    return lib::handle_request({name, args});
}

// A complete, valid set of arguments in the camelCase names that the command expects; tests change
// or erase one entry to make it invalid.
platform::Json snapshot_args(std::uint64_t free = 0) {
    return {{"cpuPercent", 12.5},    {"memoryPercent", 48.0},         {"diskFreeBytes", free},
            {"diskUsedBytes", 0},    {"temperatureCelsius", nullptr}, {"topProcess", ""},
            {"topProcessCpu", 3.25}, {"overallState", "Light"}};
}

// Reads through snapshots_since from time 0, so rows come oldest first and those the row reader
// rejects are missing. A log that cannot be opened is not expected here.
std::vector<healthlog::HealthSnapshot> all_rows() {
    auto conn = healthlog::get_conn();
    auto rows = healthlog::snapshots_since(conn.value(), 0);
    return rows.value();
}

using HealthLogStore = HealthLogTest;

// Starts with no folder at all, so the command has to create folder, file and tables by itself.
TEST_F(HealthLogStore, FirstSnapshotCreatesFolderFileAndTheExactSchema) {
    const fs::path file = tmp.path() / "data/com.veltrane.app/healthlog.db";
    EXPECT_EQ(healthlog::db_path(), file);
    // Also shows that db_path just works out the path and creates nothing.
    ASSERT_FALSE(fs::exists(file.parent_path()));
    // The command takes no time argument and stamps the row from the platform clock, so the clock
    // has to be pinned.
    platform::ScopedClock clock(at(kNow));
    EXPECT_EQ(call("record_health_snapshot", snapshot_args()).json, "null");
    ASSERT_TRUE(fs::is_regular_file(file));

    // Opened directly and not through get_conn, so what is read is the schema as the command left
    // it.
    auto db = std::get<platform::sql::Database>(platform::sql::Database::open(file.string()));
    // The name filter leaves out sqlite_sequence, which SQLite adds by itself for AUTOINCREMENT.
    // Ordering by rowid gives the order of creation: each table, then its index.
    auto st = std::get<platform::sql::Statement>(
        db.prepare("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid"));
    std::vector<std::string> objects;
    while (std::get<bool>(st.step()))
        objects.push_back(st.column_text(0) + " " + st.column_text(1) + "\n" + st.column_text(2));
    const std::vector<std::string> expected = {
        "table health_snapshots\n"
        "CREATE TABLE health_snapshots (\n"
        "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "    timestamp INTEGER NOT NULL,\n"
        "    cpu_percent REAL NOT NULL,\n"
        "    memory_percent REAL NOT NULL,\n"
        "    disk_free_bytes INTEGER NOT NULL,\n"
        "    disk_used_bytes INTEGER NOT NULL,\n"
        "    temperature_celsius REAL,\n"
        "    top_process TEXT NOT NULL,\n"
        "    top_process_cpu REAL NOT NULL,\n"
        "    overall_state TEXT NOT NULL\n"
        ")",
        "index idx_health_ts\nCREATE INDEX idx_health_ts ON health_snapshots(timestamp)",
        "table health_alerts\n"
        "CREATE TABLE health_alerts (\n"
        "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "    timestamp INTEGER NOT NULL,\n"
        "    alert_type TEXT NOT NULL,\n"
        "    severity TEXT NOT NULL,\n"
        "    title TEXT NOT NULL,\n"
        "    message TEXT NOT NULL,\n"
        "    suggestion TEXT NOT NULL,\n"
        "    dismissed INTEGER DEFAULT 0\n"
        ")",
        "index idx_alerts_ts\nCREATE INDEX idx_alerts_ts ON health_alerts(timestamp)",
    };
    // The stored text is compared to the letter, so even a change of indent in the schema shows up
    // here.
    EXPECT_EQ(objects, expected);
    // SQLite stores "CREATE TABLE" without "IF NOT EXISTS"; the batch itself keeps it.
    EXPECT_EQ(std::string(healthlog::kSchemaSql).substr(0, 46), "CREATE TABLE IF NOT EXISTS health_snapshots (\n");

    // The one row: the clock's whole seconds, absent temperature, empty top process.
    auto rows = all_rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(platform::dump(platform::Json(rows[0])),
              R"({"timestamp":1768469400,"cpu_percent":12.5,"memory_percent":48.0,"disk_free_bytes":0,)"
              R"("disk_used_bytes":0,"temperature_celsius":null,"top_process":"","top_process_cpu":3.25,)"
              R"("overall_state":"Light"})");
}

TEST_F(HealthLogStore, QueryTextsKeepTheirLineBreakAndIndent) {
    // The default indent before FROM is 9 blanks; the argument 13 below changes that indent.
    EXPECT_EQ(healthlog::snapshot_query(),
              "SELECT timestamp, cpu_percent, memory_percent, disk_free_bytes, disk_used_bytes, temperature_celsius, "
              "top_process, top_process_cpu, overall_state\n         FROM health_snapshots WHERE timestamp >= ?1 "
              "ORDER BY timestamp ASC");
    EXPECT_NE(healthlog::snapshot_query(13).find("\n             FROM"), std::string::npos);
}

// The limit is 30 * 86400 = 2592000 seconds, and a row exactly that old is kept.
TEST_F(HealthLogStore, PruneRemovesRowsOlderThanThirtyDaysOnlyAtTheNextInsert) {
    const std::uint64_t cutoff = kNow - 2592000;
    add({row(cutoff - 1), row(cutoff), row(cutoff + 1)});
    // Readers never delete.
    EXPECT_EQ(all_rows().size(), 3u);

    // The cutoff comes from the clock passed in, not from the snapshot's own time.
    const std::uint64_t future = kNow + 400 * 86400;
    // The clock is one nanosecond short of the next second. Rounding it up would move the cutoff
    // by one and delete the row that lies exactly on it.
    ASSERT_EQ(error_of(healthlog::record_health_snapshot(row(future), at(kNow, 999999999))), std::nullopt);
    std::vector<std::uint64_t> times;
    for (const auto& r : all_rows()) times.push_back(r.timestamp);
    EXPECT_EQ(times, (std::vector<std::uint64_t>{cutoff, cutoff + 1, future}));
}

// Times are unsigned, so a negative clock or cutoff has to become 0; wrapped around, it would be a
// huge number and every row would count as old.
TEST_F(HealthLogStore, ClockBefore1970StampsZeroAndPrunesNothing) {
    add({row(1)});
    platform::ScopedClock clock(platform::TimePoint(std::chrono::seconds(-5000)));
    EXPECT_EQ(call("record_health_snapshot", snapshot_args()).json, "null");
    std::vector<std::uint64_t> times;
    for (const auto& r : all_rows()) times.push_back(r.timestamp);
    // The new row is stamped 0 and so sorts before the older row at 1. With a cutoff of 0 no row
    // is old enough to go.
    EXPECT_EQ(times, (std::vector<std::uint64_t>{0, 1}));
    // Less than 30 days after 1970: the cutoff is 0, nothing goes either.
    ASSERT_EQ(error_of(healthlog::record_health_snapshot(row(2), at(2591999))), std::nullopt);
    // 2591999 is one second short of 30 days, so the difference would be -1 and is held at 0. The
    // rows at 0, 1 and 2 all remain.
    EXPECT_EQ(all_rows().size(), 3u);
}

TEST_F(HealthLogStore, FailedInsertsReportAndDoNotPrune) {
    // A marker: at kNow this row is far older than 30 days, so a prune would remove it, and its
    // survival shows that none ran.
    add({row(1)});
    // A disk figure past SQLite's signed 64-bit integers.
    auto too_big = snapshot_args(9223372036854775808ull);
    platform::ScopedClock clock(at(kNow));
    auto reply = call("record_health_snapshot", too_big);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json,
              "\"Insert error: value 9223372036854775808 is too large for an SQLite integer (at most "
              "9223372036854775807)\"");

    // Makes SQLite itself refuse the insert, so this failure comes from running the statement,
    // unlike the value that was too large. The trigger's message reaches the reply behind the same
    // prefix.
    sql("CREATE TRIGGER no_insert BEFORE INSERT ON health_snapshots BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    EXPECT_EQ(call("record_health_snapshot", snapshot_args()).json, "\"Insert error: disk says no\"");
    // The row from 1970 survived both failures: no prune ran.
    EXPECT_EQ(all_rows().front().timestamp, 1u);
    sql("DROP TRIGGER no_insert");
    // The largest value that fits, 2^63 - 1, is accepted and comes back unchanged.
    EXPECT_TRUE(call("record_health_snapshot", snapshot_args(9223372036854775807ull)).ok);
    EXPECT_EQ(all_rows().back().disk_free_bytes, 9223372036854775807ull);
}

// The old row makes the prune try a delete, which the trigger aborts. The insert still reports
// success and its row stays, so a failed clean-up does not undo it.
TEST_F(HealthLogStore, FailedPruneIsIgnored) {
    add({row(1)});
    sql("CREATE TRIGGER no_delete BEFORE DELETE ON health_snapshots BEGIN SELECT RAISE(ABORT, 'keep'); END");
    EXPECT_EQ(error_of(healthlog::record_health_snapshot(row(kNow), at(kNow))), std::nullopt);
    EXPECT_EQ(all_rows().size(), 2u);
}

TEST_F(HealthLogStore, RowReaderSkipsRowsAnotherProgramWroteDifferently) {
    // A table made elsewhere without NOT NULL; the schema batch leaves it as it is.
    fs::create_directories(tmp.path() / "data/com.veltrane.app");
    {
        // The table must be made before get_conn sees the file: IF NOT EXISTS then keeps this
        // looser table, which accepts the odd values below. The block closes the connection before
        // the rows are read.
        auto db = std::get<platform::sql::Database>(
            platform::sql::Database::open((tmp.path() / "data/com.veltrane.app/healthlog.db").string()));
        ASSERT_FALSE(db.exec(
            "CREATE TABLE health_snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp INTEGER, cpu_percent REAL, "
            "memory_percent REAL, disk_free_bytes INTEGER, disk_used_bytes INTEGER, temperature_celsius REAL, "
            "top_process TEXT, top_process_cpu REAL, overall_state TEXT)"));
        const char* good = "1, 2, 3, 4, 5, NULL, 'p', 6, 's'";
        // Each bad row differs from the good one in a single field, apart from its time, which
        // tells which row slipped through. SQLite's column types are preferences: 'busy' stays
        // text in a REAL column and 5.5 stays a real in an INTEGER one. The row at -1 already
        // fails the query's timestamp >= 0.
        const std::vector<std::string> values = {
            good,
            "-1, 2, 3, 4, 5, NULL, 'p', 6, 's'",  // negative time
            "10, 'busy', 3, 4, 5, NULL, 'p', 6, 's'",  // text in a number column
            "11, 2, NULL, 4, 5, NULL, 'p', 6, 's'",  // NULL where a value is required
            "12, 2, 3, 9223372036854775808, 5, NULL, 'p', 6, 's'",  // beyond 2^63 - 1 (stored as a real)
            "13, 2, 3, 4, 5.5, NULL, 'p', 6, 's'",  // fraction in a byte count
            "14, 2, 3, 4, 5, 'hot', 'p', 6, 's'",  // text temperature
            "15, 2, 3, 4, 5, NULL, x'70', 6, 's'",  // blob name
            "16, 2, 3, 4, 5, NULL, CAST(x'ff' AS TEXT), 6, 's'",  // invalid UTF-8
            "17, 2, 3, 4, 5, NULL, 'p', 6, NULL",  // NULL state
            "18, 2.5, 3, 4, 5, 41, 'p', 6, 's'",  // integer temperature is fine
        };
        for (const auto& v : values)
            ASSERT_FALSE(
                db.exec("INSERT INTO health_snapshots (timestamp, cpu_percent, memory_percent, disk_free_bytes, "
                        "disk_used_bytes, temperature_celsius, top_process, top_process_cpu, overall_state) "
                        "VALUES (" +
                        v + ")"));
    }
    auto rows = all_rows();
    // The row at 18 lies behind all the bad ones, so a bad row is skipped and does not end the
    // reading.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].timestamp, 1u);
    EXPECT_EQ(rows[1].timestamp, 18u);
    EXPECT_EQ(rows[1].temperature_celsius, 41.0);
    EXPECT_EQ(rows[1].cpu_percent, 2.5);
}

// For n = 1 and 2 the argument of abs is -9223372036854775806 and -9223372036854775807. For n = 3
// it is -2^63, whose absolute value does not fit, so SQLite reports an integer overflow.
TEST_F(HealthLogStore, FailedStepEndsTheRowsKeepingThoseBefore) {
    auto db = open();
    // The third row's value overflows while it is computed, so stepping fails there.
    auto st = std::get<platform::sql::Statement>(
        db.prepare("WITH t(n) AS (VALUES (1), (2), (3), (4)) SELECT n, 1.0, 2.0, 3, 4, NULL, 'p', 5.0, 's' FROM t "
                   "WHERE abs(-9223372036854775805 - n) > 0"));
    // Takes any prepared statement that yields the nine columns in the order of snapshot_query. A
    // failed step gives no error to the caller, just a shorter list.
    auto rows = healthlog::collect_health_snapshots(st);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].timestamp, 2u);
}

// Three ways to spoil the log, tried on each command. Those with an error result must pass the
// message on, the others must fall back to their empty answer.
TEST_F(HealthLogStore, OpenAndInitFailuresReachTheCommandsWithErrors) {
    struct Case {
        const char* name;
        // Puts the obstacle at the log's path; the folder around it exists already, so nothing
        // else can be the cause.
        std::function<void(const fs::path&)> make;
        // Tells which stage failed. SQLite opens a file of junk without complaint and reads its
        // header later, so that case fails in the schema batch, not in the open.
        const char* prefix;
    } cases[] = {
        {"folder in place of the file", [](const fs::path& f) { fs::create_directories(f); }, "\"DB open error: "},
        {"not a database", [](const fs::path& f) { write_file(f, std::string(4096, 'x')); },
         "\"DB init error: file is not a database\""},
        {"a view in place of the table",
         [](const fs::path& f) {
             auto db = std::get<platform::sql::Database>(platform::sql::Database::open(f.string()));
             // The view takes the table's name, and SQLite cannot build an index on a view.
             ASSERT_FALSE(db.exec("CREATE VIEW health_snapshots AS SELECT 1 AS timestamp"));
         },
         "\"DB init error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
        fs::create_directories(data.path() / "com.veltrane.app");
        c.make(data.path() / "com.veltrane.app/healthlog.db");
        // The arguments are valid, so a refusal here comes from the database and not from the
        // argument check.
        for (auto [name, args] : {std::pair{"record_health_snapshot", snapshot_args()},
                                  std::pair{"get_health_timeline", platform::Json{{"hours", 24}}},
                                  std::pair{"get_weekly_digest", platform::Json::object()}}) {
            auto reply = call(name, args);
            EXPECT_FALSE(reply.ok) << name;
            // rfind with position 0 tests whether the reply starts with the prefix. The prefix
            // begins with a quote because the error is a JSON string.
            EXPECT_EQ(reply.json.rfind(c.prefix, 0), 0u) << name << ": " << reply.json;
        }
        // The readers without an error result answer with their defaults.
        EXPECT_EQ(call("get_proactive_alerts").json, "[]");
        EXPECT_EQ(call("get_predictive_insights").json, "[]");
        auto changed = platform::Json::parse(call("what_changed_since_yesterday").json);
        EXPECT_EQ(changed["plain_english"],
                  "Not enough history yet. Keep Veltrane open for 24 hours and I'll track what changes.");
    }
}

// Each case is one call that must fail in the argument check: a missing value, a negative number
// for an unsigned field, text for a number, or 4294967296 = 2^32, one past the largest 32-bit
// unsigned count.
TEST_F(HealthLogStore, MissingOrIllTypedArgumentsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        platform::Json args;
    } cases[] = {
        {"record_health_snapshot",
         [] {
             auto a = snapshot_args();
             a.erase("overallState");
             return a;
         }()},
        {"record_health_snapshot",
         [] {
             auto a = snapshot_args();
             a["diskFreeBytes"] = -1;
             return a;
         }()},
        {"record_health_snapshot",
         [] {
             auto a = snapshot_args();
             a["temperatureCelsius"] = "warm";
             return a;
         }()},
        {"get_health_timeline", platform::Json::object()},
        {"get_health_timeline", {{"hours", "24"}}},
        {"record_storage_snapshot", {{"usedBytes", 1}, {"freeBytes", 2}}},
        {"record_clean_action", {{"bytesFreed", 1}, {"itemsCleaned", 4294967296ull}}},
    };
    for (const auto& c : cases) {
        auto reply = call(c.name, c.args);
        EXPECT_FALSE(reply.ok) << c.name << " " << c.args.dump();
        EXPECT_NE(reply.json.find("invalid args"), std::string::npos) << reply.json;
    }
    // Neither data folder exists after all the refused calls, so the arguments are checked before
    // any file is opened.
    EXPECT_FALSE(fs::exists(tmp.path() / "data/com.veltrane.app"));
    EXPECT_FALSE(fs::exists(tmp.path() / ".veltrane"));
    // A missing temperature is an absent one.
    auto a = snapshot_args();
    // The temperature is optional: leaving it out or passing null is accepted, while text in its
    // place was refused above.
    a.erase("temperatureCelsius");
    EXPECT_TRUE(call("record_health_snapshot", a).ok);
}

// Does without the fixture, which would set both variables. db_path creates nothing, so the
// working folder stays as it was.
TEST(HealthLogPlace, WithoutAHomeFolderTheLogLiesUnderTheWorkingFolder) {
    ScopedEnv h("HOME", std::nullopt);
    ScopedEnv x("XDG_DATA_HOME", std::nullopt);
    // With HOME unset, the user's account entry could still supply a home folder, so the lookup
    // has to come back empty before the path falls back to ".".
    platform::ScopedUserLookup no_entry([] { return std::optional<platform::UserEntry>(); });
    EXPECT_EQ(healthlog::db_path(), fs::path("./com.veltrane.app/healthlog.db"));
}

}  // namespace
