#pragma once
// The summary of the last seven days of the health log, with warnings and a report.
#include <cstdint>
#include <string>
#include <vector>

#include "healthlog/store.h"
#include "platform/result.h"

namespace healthlog {

struct WeeklyDigest {
    std::uint64_t period_start = 0;
    std::uint64_t period_end = 0;
    double avg_cpu_percent = 0.0;
    double peak_cpu_percent = 0.0;
    double avg_memory_percent = 0.0;
    double peak_memory_percent = 0.0;
    std::int64_t disk_space_change_bytes = 0;
    std::string most_common_state;
    std::string heaviest_app;
    std::uint32_t heaviest_app_appearances = 0;
    std::uint32_t total_snapshots = 0;
    std::vector<std::string> alerts;
    std::string plain_english;
};

void to_json(platform::Json& j, const WeeklyDigest& d);

// The digest of the rows (oldest first) of the window [period_start, period_end].
WeeklyDigest digest_from(const std::vector<HealthSnapshot>& rows, std::uint64_t period_start, std::uint64_t period_end);

platform::Result<WeeklyDigest> generate_weekly_digest(platform::TimePoint now);

}  // namespace healthlog
