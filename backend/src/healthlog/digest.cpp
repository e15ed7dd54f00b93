/*
 * Reduces a week of health rows to averages, peaks, a disk space difference, the most frequent
 * state and app, warnings and a readable report. generate_weekly_digest opens the log, reads the
 * rows since the window start and hands them to digest_from, which touches neither clock nor
 * database and so gives the same digest for the same rows. There the numbers come first, since the
 * warnings and sentences are built from them, and the report comes last because it ends by quoting
 * the warnings. The rows must be oldest first, as the disk change is the last row's free space
 * minus the first's.
 */
#include "platform/json.h"
#include "healthlog/digest.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"

namespace healthlog {

namespace {

constexpr std::uint64_t kWeekSeconds = 604800;
constexpr double kGiB = 1073741824.0;
// The limits are signed so that they can be negated and compared with a loss, which is a negative
// change. The comparison is in whole bytes, so rounding for display plays no part in it.
constexpr std::int64_t kOneGiB = 1073741824;
constexpr std::int64_t kFiveGiB = 5368709120;

// Counts per text in order of first appearance; the first-seen text wins a tie, so the
// answer is the same on every call.
class Tally {
public:
    // Each call scans the distinct texts seen so far, so its cost grows with their number and not
    // with the number of rows.
    void add(const std::string& text) {
        for (auto& [t, n] : counts_) {
            if (t == text) {
                ++n;
                return;
            }
        }
        counts_.emplace_back(text, 1);
    }
    // The most frequent text and its count; absent when nothing was added.
    std::optional<std::pair<std::string, std::uint32_t>> top() const {
        std::optional<std::pair<std::string, std::uint32_t>> best;
        // The strict comparison keeps the earlier text on equal counts: with A 2, B 3 and C 3, the
        // answer is B.
        for (const auto& c : counts_)
            if (!best || c.second > best->second) best = c;
        return best;
    }

private:
    std::vector<std::pair<std::string, std::uint32_t>> counts_;
};

}  // namespace

void to_json(platform::Json& j, const WeeklyDigest& d) {
    j = platform::Json::object();
    j["period_start"] = d.period_start;
    j["period_end"] = d.period_end;
    j["avg_cpu_percent"] = d.avg_cpu_percent;
    j["peak_cpu_percent"] = d.peak_cpu_percent;
    j["avg_memory_percent"] = d.avg_memory_percent;
    j["peak_memory_percent"] = d.peak_memory_percent;
    j["disk_space_change_bytes"] = d.disk_space_change_bytes;
    j["most_common_state"] = d.most_common_state;
    j["heaviest_app"] = d.heaviest_app;
    j["heaviest_app_appearances"] = d.heaviest_app_appearances;
    j["total_snapshots"] = d.total_snapshots;
    j["alerts"] = d.alerts;
    j["plain_english"] = d.plain_english;
}

WeeklyDigest digest_from(const std::vector<HealthSnapshot>& rows, std::uint64_t period_start,
                         std::uint64_t period_end) {
    WeeklyDigest d;
    d.period_start = period_start;
    d.period_end = period_end;
    // Returning here keeps an empty list away from the divisions by n and from front(), back() and
    // states.top() below. The numbers stay at their zero defaults.
    if (rows.empty()) {
        d.most_common_state = "Unknown";
        d.heaviest_app = "None";
        d.plain_english = "Not enough data yet. Keep Veltrane open for a few days and I'll have a full report for you.";
        return d;
    }

    const auto n = rows.size();
    double cpu_sum = 0.0, memory_sum = 0.0;
    Tally states, apps;
    for (const auto& r : rows) {
        cpu_sum += r.cpu_percent;
        memory_sum += r.memory_percent;
        d.peak_cpu_percent = std::max(d.peak_cpu_percent, r.cpu_percent);
        d.peak_memory_percent = std::max(d.peak_memory_percent, r.memory_percent);
        states.add(r.overall_state);
        // A row without a usable app name still counts toward the averages and the total, so
        // heaviest_app_appearances can be lower than total_snapshots.
        if (!r.top_process.empty() && r.top_process != "idle") apps.add(r.top_process);
    }
    d.total_snapshots = static_cast<std::uint32_t>(n);
    d.avg_cpu_percent = cpu_sum / static_cast<double>(n);
    d.avg_memory_percent = memory_sum / static_cast<double>(n);
    // Stored values are at most 2^63 - 1, so the difference always fits.
    d.disk_space_change_bytes = static_cast<std::int64_t>(rows.back().disk_free_bytes) -
                                static_cast<std::int64_t>(rows.front().disk_free_bytes);
    // Each row added its state, so top() holds a value here; apps can be empty and is tested
    // first.
    d.most_common_state = states.top()->first;
    if (auto app = apps.top()) {
        d.heaviest_app = app->first;
        d.heaviest_app_appearances = app->second;
    } else {
        d.heaviest_app = "None";
    }

    // In sentences the app is a quoted name; "None" is no name.
    const std::string app = d.heaviest_app_appearances > 0 ? platform::quoted_name(d.heaviest_app) : d.heaviest_app;
    const double change_gb = static_cast<double>(d.disk_space_change_bytes) / kGiB;
    // The text shows the change negated: a change of -6442450944 bytes is beyond the limit and
    // reads as 6.0 GB.
    if (d.disk_space_change_bytes < -kFiveGiB)
        d.alerts.push_back("Your free space decreased by " + platform::fixed(-change_gb, 1) + " GB this week");
    if (d.peak_cpu_percent > 95) d.alerts.push_back("Your CPU hit maximum capacity at least once this week");
    if (d.peak_memory_percent > 90) d.alerts.push_back("Memory pressure reached critical levels");
    if (d.avg_cpu_percent > 50) d.alerts.push_back(app + " has been keeping your computer busy");

    std::vector<std::string> sentences;
    sentences.push_back("This week, your computer spent most of its time in '" + d.most_common_state + "' mode.");
    // An average of exactly 20 falls in the middle sentence and one of exactly 50 in the last.
    if (d.avg_cpu_percent < 20) {
        sentences.push_back("CPU usage was low — your computer had plenty of breathing room.");
    } else if (d.avg_cpu_percent < 50) {
        sentences.push_back("Average CPU was " + platform::fixed(d.avg_cpu_percent, 0) + "%, which is normal. " + app +
                            " appeared most often as the heaviest app.");
    } else {
        sentences.push_back("Your computer was working hard this week (avg " + platform::fixed(d.avg_cpu_percent, 0) +
                            "% CPU). " + app + " was the main demand, appearing in " +
                            std::to_string(d.heaviest_app_appearances) + " of " + std::to_string(d.total_snapshots) +
                            " checks.");
    }
    // A peak above 90 takes the place of the sentence on the average: with a peak of 92 and an
    // average of 75, only the 92 is told.
    if (d.peak_memory_percent > 90) {
        sentences.push_back("Memory hit " + platform::fixed(d.peak_memory_percent, 0) +
                            "% at peak — your Mac had to use disk as overflow at least once, which slows everything.");
    } else if (d.avg_memory_percent > 70) {
        sentences.push_back("Memory averaged " + platform::fixed(d.avg_memory_percent, 0) +
                            "% — consistently elevated but manageable.");
    }
    // A change of up to one GiB either way gets no sentence. A loss above one and up to five GiB
    // is told here but raises no alert.
    if (d.disk_space_change_bytes < -kOneGiB) {
        sentences.push_back("You lost " + platform::fixed(-change_gb, 1) +
                            " GB of free space this week. Storage is trending down.");
    } else if (d.disk_space_change_bytes > kOneGiB) {
        sentences.push_back("You gained " + platform::fixed(change_gb, 1) +
                            " GB of free space — nice work keeping things tidy.");
    }
    // The line break follows the joining space, so the warnings start on a line of their own.
    if (!d.alerts.empty()) sentences.push_back("\nHeads up: " + platform::join(d.alerts, ". "));
    d.plain_english = platform::join(sentences, " ");
    return d;
}

platform::Result<WeeklyDigest> generate_weekly_digest(platform::TimePoint now) {
    auto conn = get_conn();
    if (!conn.ok()) return platform::Failure{conn.error()};
    const std::uint64_t start = window_start(now, kWeekSeconds);
    auto rows = snapshots_since(conn.value(), start);
    // snapshots_since returns the bare database message, so the prefix is added here; the error of
    // get_conn already carries its own.
    if (!rows.ok()) return platform::Failure{"Query error: " + rows.error()};
    return digest_from(rows.value(), start, platform::unix_seconds(now));
}

}  // namespace healthlog
