#pragma once
// The health log: one SQLite row per health snapshot, kept 30 days; the connection every
// reader opens, the query of the rows since a cutoff and the row reader.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_fwd.h"
#include "platform/clock.h"
#include "platform/result.h"
#include "platform/sqlite.h"

namespace healthlog {

struct HealthSnapshot {
    std::uint64_t timestamp = 0;  // unix seconds
    double cpu_percent = 0.0;
    double memory_percent = 0.0;
    std::uint64_t disk_free_bytes = 0;
    std::uint64_t disk_used_bytes = 0;
    std::optional<double> temperature_celsius;
    std::string top_process;
    double top_process_cpu = 0.0;
    std::string overall_state;
};

void to_json(platform::Json& j, const HealthSnapshot& s);

// The four statements run on every connection, in this order.
extern const char* const kSchemaSql;

// com.veltrane.app/healthlog.db under the data folder ("." without a home folder).
std::filesystem::path db_path();

// Opens the log, creating folder, file and schema when missing; "DB open error: {}" or
// "DB init error: {}" otherwise.
platform::Result<platform::sql::Database> get_conn();

// Inserts the snapshot, then prunes rows older than 30 days before `now`.
platform::Result<void> record_health_snapshot(HealthSnapshot snapshot, platform::TimePoint now);

// The snapshot query; the line break is followed by `indent` spaces (9, or 13 where the
// alerts run it).
std::string snapshot_query(int indent = 9);

// The rows of a prepared, bound statement with the snapshot query's columns; rows that do
// not hold what the record needs are skipped, a failed step ends the list.
std::vector<HealthSnapshot> collect_health_snapshots(platform::sql::Statement& statement);

// The snapshot query run from `cutoff` on: the rows, or the prepare/bind error text.
platform::Result<std::vector<HealthSnapshot>> snapshots_since(platform::sql::Database& db, std::uint64_t cutoff,
                                                              int indent = 9);

// The first column of the first row as a count (an integer ≥ 0), with `param` bound to ?1
// when given; absent when there is no row or anything fails.
std::optional<std::uint64_t> first_count(platform::sql::Database& db, const std::string& sql,
                                         std::optional<std::uint64_t> param);

// Whole unix seconds of `now` less `window` seconds, floored at 0.
std::uint64_t window_start(platform::TimePoint now, std::uint64_t window);

}  // namespace healthlog
