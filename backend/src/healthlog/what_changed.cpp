/*
 * Tells how free space moved over the last 24 hours and which large files were created in that
 * time. what_changed_since_yesterday takes the difference between two readings from the log, scans
 * three folders under the home folder, and has what_changed_text put both results into words. The
 * scan does not depend on the readings, so files can be listed while the change stays at 0.
 * Without a database connection the scan is skipped and a fixed text is returned.
 */
#include "platform/json.h"
#include "healthlog/what_changed.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/entry_stat.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/wide_int.h"

namespace healthlog {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kDaySeconds = 86400;
// The limit is decimal while the texts divide by powers of 1024, so a file just above it comes to
// about 47.7 in the MB shown.
constexpr std::uint64_t kLargeAbove = 50000000;
constexpr std::size_t kKeep = 10;
constexpr double kGiB = 1073741824.0;
constexpr double kMiB = 1048576.0;

// Compares nanoseconds since 1970 in 128 bits, because seconds times 1000000000 can leave the
// 64-bit range for distant dates. A birth exactly at the cutoff does not count as after it.
bool born_after(const platform::FileTime& birth, platform::TimePoint cutoff) {
    const platform::Int128 born = static_cast<platform::Int128>(birth.seconds) * 1000000000 + birth.nanoseconds;
    return born > static_cast<platform::Int128>(cutoff.time_since_epoch().count());
}

}  // namespace

void to_json(platform::Json& j, const ChangedFile& f) {
    j = platform::Json::object();
    j["path"] = f.path;
    j["name"] = f.name;
    j["size_bytes"] = f.size_bytes;
}

void to_json(platform::Json& j, const WhatChanged& w) {
    j = platform::Json::object();
    j["disk_free_change_bytes"] = w.disk_free_change_bytes;
    j["new_large_files"] = w.new_large_files;
    j["removed_files"] = w.removed_files;
    j["app_changes"] = w.app_changes;
    j["plain_english"] = w.plain_english;
}

// Looks at the direct entries of each folder and does not descend into subfolders.
std::vector<ChangedFile> new_large_files(platform::TimePoint cutoff) {
    std::vector<ChangedFile> found;
    const fs::path home = platform::home_dir().value_or(fs::path());
    for (const char* folder : {"Downloads", "Desktop", "Documents"}) {
        const fs::path dir = home / folder;
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        // A folder that is missing or cannot be opened is passed over, and the remaining ones are
        // still scanned.
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            // A failure while reading on ends this folder only; what was found in it so far is
            // kept.
            if (ec) break;
            const fs::path& entry = it->path();
            auto st = platform::entry_stat(entry);
            // An entry without a known birth time is left out, since nothing shows that it is new.
            // The size limit is exclusive.
            if (!st || st->size <= kLargeAbove || !st->birth || !born_after(*st->birth, cutoff)) continue;
            found.push_back({platform::path_text(entry), platform::path_text(entry.filename()), st->size});
        }
    }
    // Sorting must come before the cut, or larger files could be lost. what_changed_text also
    // relies on this order when it names the first file as the biggest. Equal sizes stay in the
    // order of the scan.
    std::stable_sort(found.begin(), found.end(),
                     [](const ChangedFile& a, const ChangedFile& b) { return a.size_bytes > b.size_bytes; });
    if (found.size() > kKeep) found.resize(kKeep);
    return found;
}

std::string what_changed_text(std::int64_t change, const std::vector<ChangedFile>& files) {
    std::string text;
    if (change == 0) {
        text = "Your storage hasn't changed noticeably in the last 24 hours.";
    } else if (change > 0) {
        const double gb = static_cast<double>(change) / kGiB;
        // Above 0.1 the amount is given in GB, otherwise in whole MB: a gain of 52428800 bytes is
        // about 0.05 GB and reads as 50 MB.
        text = gb > 0.1 ? "You gained " + platform::fixed(gb, 1) + " GB of free space since yesterday. Nice."
                        : "You gained " + platform::fixed(static_cast<double>(change) / kMiB, 0) +
                              " MB of free space since yesterday.";
    } else {
        // The negation follows the conversion to double because the lowest 64-bit value has no
        // positive counterpart as an integer.
        const double magnitude = -static_cast<double>(change);
        const double gb = magnitude / kGiB;
        text = gb > 0.1 ? "You lost " + platform::fixed(gb, 1) + " GB of free space since yesterday."
                        : "You used " + platform::fixed(magnitude / kMiB, 0) + " MB more storage since yesterday.";
    }
    if (!files.empty()) {
        const std::size_t c = files.size();
        platform::UInt128 total = 0;  // ten files near 2^64 bytes each must not wrap
        // The total covers the listed files only, so with the list cut to ten it leaves out the
        // smaller ones.
        for (const auto& f : files) total += f.size_bytes;
        const double s = static_cast<double>(total);
        const std::string plural = c == 1 ? "" : "s";
        const std::string& biggest = files.front().name;
        if (s / kGiB > 1.0) {
            text += " " + std::to_string(c) + " large file" + plural + " appeared in the last 24 hours (" +
                    platform::fixed(s / kGiB, 1) + " GB total). Biggest: " + biggest + ".";
        } else {
            text += " " + std::to_string(c) + " large file" + plural + " appeared (" + platform::fixed(s / kMiB, 0) +
                    " MB). Biggest: " + biggest + ".";
        }
    }
    return text;
}

WhatChanged what_changed_since_yesterday(platform::TimePoint now) {
    WhatChanged out;
    auto conn = get_conn();
    if (!conn.ok()) {
        out.plain_english = "Not enough history yet. Keep Veltrane open for 24 hours and I'll track what changes.";
        return out;
    }
    auto& db = conn.value();
    // The baseline is the oldest reading inside the window, so a log begun three hours ago gives
    // the change over three hours. With a single reading both queries find the same row and the
    // change is 0.
    auto first = first_count(
        db, "SELECT disk_free_bytes FROM health_snapshots WHERE timestamp >= ?1 ORDER BY timestamp ASC LIMIT 1",
        window_start(now, kDaySeconds));
    auto newest =
        first_count(db, "SELECT disk_free_bytes FROM health_snapshots ORDER BY timestamp DESC LIMIT 1", std::nullopt);
    // Without a reading from the last 24 hours (or a readable newest one) there is nothing
    // to compare: the newest free space is not counted as gained, nor a baseline as lost.
    if (first && newest)
        out.disk_free_change_bytes = static_cast<std::int64_t>(*newest) - static_cast<std::int64_t>(*first);

    // Full clock precision; a clock too close to its lower limit lets no file qualify.
    using Duration = platform::TimePoint::duration;
    // Going back a day from a time nearer than that to the lowest value would overflow, so the
    // test moves the limit up by a day instead of moving the clock down.
    if (now.time_since_epoch() >= Duration::min() + std::chrono::seconds(kDaySeconds))
        out.new_large_files = new_large_files(now - std::chrono::seconds(kDaySeconds));
    out.plain_english = what_changed_text(out.disk_free_change_bytes, out.new_large_files);
    return out;
}

}  // namespace healthlog
