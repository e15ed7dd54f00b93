/*
 * Applies three independent rules to recent health rows, for memory use, lost disk space and a
 * busy process, and words an alert for each hit. The entry point reads the rows from the log and
 * passes them to the rule function, which uses neither storage nor clock and so gives the same
 * alerts for the same input. Rows must be ordered oldest first, because the rules count back from
 * the end.
 */
#include "platform/json.h"
#include "healthlog/alerts.h"

#include <algorithm>
#include <map>

#include "platform/text.h"

namespace healthlog {

namespace {

constexpr std::uint64_t kWindowSeconds = 7200;
constexpr std::size_t kRowsNeeded = 3;
constexpr std::size_t kMemoryRows = 6;
constexpr double kMemoryThreshold = 85.0;
constexpr std::size_t kStorageRowsNeeded = 6;
constexpr double kStorageWarningGb = 2.0;
constexpr double kStorageUrgentGb = 5.0;
constexpr std::size_t kHeavyRows = 12;
constexpr double kBusyCpu = 50.0;
// Exceeded, not met: 7 busy rows stay silent and 8 raise the alert.
constexpr int kBusyRowsAbove = 7;

}  // namespace

void to_json(platform::Json& j, const ProactiveAlert& a) {
    j = platform::Json::object();
    j["alert_type"] = a.alert_type;
    j["severity"] = a.severity;
    j["title"] = a.title;
    j["message"] = a.message;
    j["suggestion"] = a.suggestion;
    j["detected_at"] = a.detected_at;
}

// Fewer than three rows give no alerts. With three to five, only the memory rule can fire, as
// storage needs six and a heavy process at least eight.
std::vector<ProactiveAlert> alerts_from(const std::vector<HealthSnapshot>& rows, std::uint64_t now_seconds) {
    std::vector<ProactiveAlert> alerts;
    const std::size_t n = rows.size();
    if (n < kRowsNeeded) return alerts;

    // Memory: the mean of the newest rows, added newest first.
    const std::size_t m = std::min(n, kMemoryRows);
    double sum = 0.0;
    // With ten rows this adds indices 9 down to 4. The early return keeps `m` at three or more, so
    // the mean never divides by zero.
    for (std::size_t i = 0; i < m; ++i) sum += rows[n - 1 - i].memory_percent;
    const double mean = sum / static_cast<double>(m);
    if (mean > kMemoryThreshold) {
        alerts.push_back({"memory_pressure", "warning", "Memory is consistently high",
                          "Memory has averaged " + platform::fixed(mean, 0) +
                              "% over the last 30 minutes. Your Mac is likely swapping to disk.",
                          "Close some browser tabs or apps you're not actively using.", now_seconds});
    }

    // Storage: free space lost between the oldest and the newest row of the window.
    const std::uint64_t oldest = rows.front().disk_free_bytes;
    const std::uint64_t newest = rows.back().disk_free_bytes;
    // The order test comes before the unsigned subtraction, which would wrap if space had been
    // gained. Only the two ends count: a dip that has recovered goes unnoticed.
    if (n >= kStorageRowsNeeded && oldest > newest) {
        const double gb = static_cast<double>(oldest - newest) * (1.0 / 1073741824.0);
        if (gb > kStorageWarningGb) {
            // A loss of 3 GB is a warning and 6 GB is urgent; exactly 5 GB is still a warning.
            alerts.push_back({"storage_declining", gb > kStorageUrgentGb ? "urgent" : "warning",
                              "Storage dropping fast",
                              "You've lost " + platform::fixed(gb, 1) + " GB of free space in the last 2 hours.",
                              "Something is writing large files. Check Downloads or a running app.", now_seconds});
        }
    }

    // Heavy application: busy rows per process name among the newest rows.
    std::map<std::string, int> busy;
    // The bound keeps `n - 1 - i` from wrapping below zero when there are fewer than twelve rows.
    for (std::size_t i = 0; i < std::min(n, kHeavyRows); ++i) {
        const auto& r = rows[n - 1 - i];
        if (r.top_process_cpu > kBusyCpu) ++busy[r.top_process];
    }
    // At most one name can pass, since two would need sixteen busy rows out of twelve.
    for (const auto& [top_process, count] : busy) {
        if (count <= kBusyRowsAbove) continue;
        const std::string name = platform::quoted_name(top_process);
        alerts.push_back(
            {"heavy_app", "info", name + " is running hot", name + " has been using heavy CPU for over an hour.",
             "If you're not actively using " + name + ", consider closing it to free up resources.", now_seconds});
    }
    return alerts;
}

// A failed open or query returns an empty list, which callers cannot tell from having no alerts.
std::vector<ProactiveAlert> detect_proactive_alerts(platform::TimePoint now) {
    const std::uint64_t now_seconds = platform::unix_seconds(now);
    auto conn = get_conn();
    if (!conn.ok()) return {};
    auto rows = snapshots_since(conn.value(), window_start(now, kWindowSeconds), 13);
    if (!rows.ok()) return {};
    return alerts_from(rows.value(), now_seconds);
}

}  // namespace healthlog
