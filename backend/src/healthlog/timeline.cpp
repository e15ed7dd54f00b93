/*
 * Returns the stored rows of the last given hours together with their means per hour.
 * get_health_timeline turns the hours into a cutoff, reads the rows and passes them to
 * hourly_averages, which groups them by the start of their hour. An hour without rows is missing
 * from the means and does not appear as zero.
 */
#include "platform/json.h"
#include "healthlog/timeline.h"

#include "platform/wide_int.h"

#include <map>

namespace healthlog {

void to_json(platform::Json& j, const HourlyAverage& a) {
    j = platform::Json::object();
    j["hour_timestamp"] = a.hour_timestamp;
    j["avg_cpu"] = a.avg_cpu;
    j["avg_memory"] = a.avg_memory;
    j["avg_disk_free"] = a.avg_disk_free;
}

void to_json(platform::Json& j, const HealthTimeline& t) {
    j = platform::Json::object();
    j["snapshots"] = t.snapshots;
    j["hourly_averages"] = t.hourly_averages;
}

std::vector<HourlyAverage> hourly_averages(const std::vector<HealthSnapshot>& rows) {
    struct Sums {
        double cpu = 0.0;
        double memory = 0.0;
        platform::UInt128 disk_free = 0;  // many rows near 2^63 bytes must not wrap
        std::uint64_t count = 0;
    };
    std::map<std::uint64_t, Sums> hours;  // ordered by hour, so no sort is needed
    for (const auto& r : rows) {
        // Whole-number division drops the part past the hour: 7300 becomes 7200. An hour's entry
        // is created by its first row, so count is at least 1 when the means are taken.
        auto& s = hours[r.timestamp / 3600 * 3600];
        s.cpu += r.cpu_percent;
        s.memory += r.memory_percent;
        s.disk_free += r.disk_free_bytes;
        ++s.count;
    }
    std::vector<HourlyAverage> out;
    out.reserve(hours.size());
    for (const auto& [hour, s] : hours) {
        auto n = static_cast<double>(s.count);
        // The disk mean drops its fraction and is no larger than the largest reading, so it fits
        // in 64 bits again.
        out.push_back({hour, s.cpu / n, s.memory / n, static_cast<std::uint64_t>(s.disk_free / s.count)});
    }
    return out;
}

platform::Result<HealthTimeline> get_health_timeline(std::uint64_t hours, platform::TimePoint now) {
    auto conn = get_conn();
    if (!conn.ok()) return platform::Failure{conn.error()};
    // A window reaching back before 1970, however far, starts at 0.
    std::uint64_t window = hours > UINT64_MAX / 3600 ? UINT64_MAX : hours * 3600;
    auto rows = snapshots_since(conn.value(), window_start(now, window));
    if (!rows.ok()) return platform::Failure{"Query error: " + rows.error()};
    HealthTimeline t;
    t.snapshots = std::move(rows).value();
    // The rows now live in t, so the means must be taken from there and no longer from rows.
    t.hourly_averages = hourly_averages(t.snapshots);
    return t;
}

}  // namespace healthlog
