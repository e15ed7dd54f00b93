/*
 * Keeps the health log database: its path, its schema, the insert with pruning, and the readers
 * that the reports build on. get_conn opens a new connection on each call and runs the schema on
 * it, so statements prepared afterwards find their tables. snapshots_since prepares the range
 * query, binds the cutoff and passes the statement to collect_health_snapshots, which turns rows
 * into records through read_row. first_count serves queries for a single number. The column order
 * in snapshot_query and the column numbers in read_row must change together.
 */
#include "platform/json.h"
#include "healthlog/store.h"

#include <string_view>
#include <system_error>

#include "platform/folders.h"

namespace healthlog {

namespace fs = std::filesystem;

// IF NOT EXISTS lets the text run again on each open. It also means that a column changed here
// does not reach a table that already exists. The timestamp indexes serve the filters and the
// ordering by time. In health_snapshots, temperature_celsius is the one measured value that may be
// null.
const char* const kSchemaSql =
    "CREATE TABLE IF NOT EXISTS health_snapshots (\n"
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
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_health_ts ON health_snapshots(timestamp);\n"
    "CREATE TABLE IF NOT EXISTS health_alerts (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    timestamp INTEGER NOT NULL,\n"
    "    alert_type TEXT NOT NULL,\n"
    "    severity TEXT NOT NULL,\n"
    "    title TEXT NOT NULL,\n"
    "    message TEXT NOT NULL,\n"
    "    suggestion TEXT NOT NULL,\n"
    "    dismissed INTEGER DEFAULT 0\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_alerts_ts ON health_alerts(timestamp);";

namespace {

constexpr std::uint64_t kKeepSeconds = 2592000;  // 30 days

// The numbered places match the bind calls in record_health_snapshot, so a new column needs a
// change in both. The id is left out because SQLite assigns it.
const char* const kInsertSql =
    "INSERT INTO health_snapshots (timestamp, cpu_percent, memory_percent, disk_free_bytes, disk_used_bytes, "
    "temperature_celsius, top_process, top_process_cpu, overall_state)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

}  // namespace

void to_json(platform::Json& j, const HealthSnapshot& s) {
    j = platform::Json::object();
    j["timestamp"] = s.timestamp;
    j["cpu_percent"] = s.cpu_percent;
    j["memory_percent"] = s.memory_percent;
    j["disk_free_bytes"] = s.disk_free_bytes;
    j["disk_used_bytes"] = s.disk_used_bytes;
    j["temperature_celsius"] = platform::optional_json(s.temperature_celsius);
    j["top_process"] = s.top_process;
    j["top_process_cpu"] = s.top_process_cpu;
    j["overall_state"] = s.overall_state;
}

fs::path db_path() {
    fs::path base = platform::data_dir().value_or(fs::path("."));
    return base / "com.veltrane.app" / "healthlog.db";
}

platform::Result<platform::sql::Database> get_conn() {
    fs::path path = db_path();
    std::error_code ignored;  // a folder that was not made shows up as the open error
    fs::create_directories(path.parent_path(), ignored);
    const std::string& text = path.native();
    // SQLite takes the path as text that ends at the first NUL byte, so such a path would name a
    // different file from the one meant.
    if (text.find('\0') != std::string::npos) return platform::Failure{"DB open error: the path holds a NUL byte"};
    auto opened = platform::sql::Database::open(text);
    if (auto* e = std::get_if<platform::sql::Error>(&opened)) return platform::Failure{"DB open error: " + e->message};
    auto& db = std::get<platform::sql::Database>(opened);
    if (auto e = db.exec(kSchemaSql)) return platform::Failure{"DB init error: " + e->message};
    // The connection sits inside the variant and db only refers to it, so it must be moved out
    // explicitly; returning db as it is would ask for a copy.
    return std::move(db);
}

std::optional<std::uint64_t> first_count(platform::sql::Database& db, const std::string& sql,
                                         std::optional<std::uint64_t> param) {
    auto prepared = db.prepare(sql);
    auto* st = std::get_if<platform::sql::Statement>(&prepared);
    if (!st) return std::nullopt;
    if (param) st->bind_u64(1, *param);
    auto stepped = st->step();
    // A step gives true for a row, false at the end and something other than a bool on failure.
    // The last two both end as absent, so a caller cannot tell an empty table from an error.
    if (!std::holds_alternative<bool>(stepped) || !std::get<bool>(stepped)) return std::nullopt;
    return st->count(0);
}

// Subtracting without the test would wrap around for a window longer than the time since 1970:
// 1000 seconds less a window of 3600 gives 0 here.
std::uint64_t window_start(platform::TimePoint now, std::uint64_t window) {
    std::uint64_t secs = platform::unix_seconds(now);
    return secs > window ? secs - window : 0;
}

// The insert and the prune are separate statements without a shared transaction, so the new row
// stays stored when the prune fails. A snapshot whose own timestamp is already older than the kept
// period is inserted and then pruned in the same call.
platform::Result<void> record_health_snapshot(HealthSnapshot s, platform::TimePoint now) {
    auto conn = get_conn();
    if (!conn.ok()) return platform::Failure{conn.error()};
    auto& db = conn.value();

    auto prepared = db.prepare(kInsertSql);
    if (auto* e = std::get_if<platform::sql::Error>(&prepared)) return platform::Failure{"Insert error: " + e->message};
    auto& insert = std::get<platform::sql::Statement>(prepared);
    insert.bind_u64(1, s.timestamp).bind(2, s.cpu_percent).bind(3, s.memory_percent);
    insert.bind_u64(4, s.disk_free_bytes).bind_u64(5, s.disk_used_bytes);
    // NULL keeps a temperature that was not measured apart from 0 degrees, and read_row turns it
    // back into an absent value.
    if (s.temperature_celsius) insert.bind(6, *s.temperature_celsius);
    else insert.bind_null(6);
    insert.bind(7, s.top_process).bind(8, s.top_process_cpu).bind(9, s.overall_state);
    if (auto e = insert.run()) return platform::Failure{"Insert error: " + e->message};

    // The prune's cutoff comes from the clock, not the snapshot; its failure is ignored.
    auto prune = db.prepare("DELETE FROM health_snapshots WHERE timestamp < ?1");
    if (auto* st = std::get_if<platform::sql::Statement>(&prune)) {
        // The cutoff is exclusive: a row exactly 30 days old stays.
        st->bind_u64(1, window_start(now, kKeepSeconds));
        (void)st->run();
    }
    return {};
}

// The indent changes only the white space in the query text, not its result. It must not be
// negative, since the cast would turn it into an enormous length.
std::string snapshot_query(int indent) {
    return "SELECT timestamp, cpu_percent, memory_percent, disk_free_bytes, disk_used_bytes, temperature_celsius, "
           "top_process, top_process_cpu, overall_state\n" +
           std::string(static_cast<std::size_t>(indent), ' ') +
           "FROM health_snapshots WHERE timestamp >= ?1 ORDER BY timestamp ASC";
}

namespace {

// Reads the required columns before filling the record, so a row with one unusable value is
// refused whole and no default stands in for it.
std::optional<HealthSnapshot> read_row(const platform::sql::Statement& st) {
    HealthSnapshot s;
    auto timestamp = st.count(0);
    auto cpu = st.number(1);
    auto memory = st.number(2);
    auto free = st.count(3);
    auto used = st.count(4);
    auto top = st.utf8_text(6);
    auto top_cpu = st.number(7);
    auto state = st.utf8_text(8);
    if (!timestamp || !cpu || !memory || !free || !used || !top || !top_cpu || !state) return std::nullopt;
    // A null temperature is accepted and left absent, while one that is present but not readable
    // as a number drops the row.
    if (!st.column_is_null(5)) {
        auto temperature = st.number(5);
        if (!temperature) return std::nullopt;
        s.temperature_celsius = *temperature;
    }
    s.timestamp = *timestamp;
    s.cpu_percent = *cpu;
    s.memory_percent = *memory;
    s.disk_free_bytes = *free;
    s.disk_used_bytes = *used;
    s.top_process = std::move(*top);
    s.top_process_cpu = *top_cpu;
    s.overall_state = std::move(*state);
    return s;
}

}  // namespace

std::vector<HealthSnapshot> collect_health_snapshots(platform::sql::Statement& statement) {
    std::vector<HealthSnapshot> rows;
    for (;;) {
        auto stepped = statement.step();
        // Rows read before a failed step are kept, so snapshots_since then reports success with a
        // shorter list.
        if (!std::holds_alternative<bool>(stepped) || !std::get<bool>(stepped)) break;
        if (auto row = read_row(statement)) rows.push_back(std::move(*row));
    }
    return rows;
}

platform::Result<std::vector<HealthSnapshot>> snapshots_since(platform::sql::Database& db, std::uint64_t cutoff,
                                                              int indent) {
    auto prepared = db.prepare(snapshot_query(indent));
    if (auto* e = std::get_if<platform::sql::Error>(&prepared)) return platform::Failure{e->message};
    auto& st = std::get<platform::sql::Statement>(prepared);
    st.bind_u64(1, cutoff);
    // An unbound parameter is NULL in SQLite, and a comparison with NULL matches no row. Without
    // this check a failed bind would look like an empty log.
    if (auto e = st.bind_error()) return platform::Failure{e->message};
    return collect_health_snapshots(st);
}

}  // namespace healthlog
