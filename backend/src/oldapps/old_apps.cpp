#include "oldapps/old_apps.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/access_times.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "platform/text.h"

namespace oldapps {

namespace fs = std::filesystem;

namespace {

// Whole days from the bundle's last access (links followed) to `now`; 0 when unreadable
// or in the future.
std::uint64_t days_since_access(const fs::path& bundle, platform::TimePoint now) {
    const auto st = platform::target_info(bundle);
    if (!st) return 0;
    return platform::whole_days_since(st->accessed.seconds, st->accessed.nanoseconds, now).value_or(0);
}

}  // namespace

void to_json(platform::Json& j, const OldApp& v) {
    j = platform::Json::object();
    j["name"] = v.name;
    j["path"] = v.path;
    j["size_bytes"] = v.size_bytes;
    j["last_opened_days"] = v.last_opened_days;
    j["recommendation"] = v.recommendation;
}

const char* recommendation_for(std::uint64_t days) {
    if (days > 365) return "Remove \u2014 not opened in over a year";
    if (days > 180) return "Consider removing \u2014 unused for 6+ months";
    return "Monitor \u2014 not used recently";
}

std::vector<OldApp> find_old_apps(std::uint64_t days_threshold) {
    const platform::TimePoint now = platform::now();
    std::error_code ec;
    fs::directory_iterator it(platform::roots().applications, ec);
    if (ec) return {};

    // Every bundle's age is read before any bundle is measured: measuring one the process
    // does not own moves its access time, and two entries may lead to one bundle.
    struct Candidate {
        fs::path bundle;
        std::uint64_t days;
    };
    std::vector<Candidate> candidates;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        fs::path bundle = it->path();
        if (bundle.extension() != ".app") continue;
        const std::uint64_t days = days_since_access(bundle, now);
        if (days < days_threshold) continue;
        candidates.push_back({std::move(bundle), days});
    }

    std::vector<OldApp> apps;
    for (const auto& [bundle, days] : candidates) {
        const auto stamp = platform::access_stamp(bundle);
        const std::uint64_t size = platform::folder_size(bundle);
        if (stamp) platform::restore_access_time(*stamp);
        apps.push_back(
            {platform::path_text(bundle.stem()), platform::path_text(bundle), size, days, recommendation_for(days)});
    }
    std::stable_sort(apps.begin(), apps.end(),
                     [](const OldApp& a, const OldApp& b) { return a.size_bytes > b.size_bytes; });
    return apps;
}

}  // namespace oldapps
