#pragma once
// The health rows of the last N hours with their means per clock hour.
#include <cstdint>
#include <string>
#include <vector>

#include "healthlog/store.h"
#include "platform/result.h"

namespace healthlog {

struct HourlyAverage {
    std::uint64_t hour_timestamp = 0;
    double avg_cpu = 0.0;
    double avg_memory = 0.0;
    std::uint64_t avg_disk_free = 0;
};

struct HealthTimeline {
    std::vector<HealthSnapshot> snapshots;
    std::vector<HourlyAverage> hourly_averages;
};

void to_json(platform::Json& j, const HourlyAverage& a);
void to_json(platform::Json& j, const HealthTimeline& t);

// The means of each clock hour that holds a row, earliest first.
std::vector<HourlyAverage> hourly_averages(const std::vector<HealthSnapshot>& rows);

platform::Result<HealthTimeline> get_health_timeline(std::uint64_t hours, platform::TimePoint now);

}  // namespace healthlog
