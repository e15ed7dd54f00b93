/*
 * Turns a scan's totals into a score, a letter grade and three factor texts. The free-space share
 * sets the starting score, then the cleanable share and the number of Archive items each take
 * points off. The three steps push one text each, in that order, so the list has a fixed length
 * and layout.
 */
#include "scanner/health_score.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace scanner {

namespace {

// part of total in percent, as a whole number truncated toward zero.
std::uint32_t percent(std::uint64_t part, std::uint64_t total) {
    // With a total of 0, a part of 0 gives NaN, which clamp lets through and whose cast to an
    // integer is undefined, hence the test; a larger part gives infinity, which clamp caps.
    double p = static_cast<double>(part) / static_cast<double>(total) * 100.0;
    if (std::isnan(p)) return 0;
    p = std::clamp(p, 0.0, 4294967295.0);
    return static_cast<std::uint32_t>(p);
}

const char* grade_of(int score) {
    if (score >= 95) return "A+";
    if (score >= 85) return "A";
    if (score >= 70) return "B";
    if (score >= 55) return "C";
    if (score >= 40) return "D";
    return "F";
}

}  // namespace

HealthScore calculate_health_score(const ScanResult& result, std::uint64_t total_bytes, std::uint64_t free_bytes) {
    HealthScore h;
    int score = 100;

    // With no disk size there is no share to compute, so both texts are the favourable ones and
    // the score stays at 100.
    if (total_bytes == 0) {
        h.factors.push_back("\u2713 Healthy free space level");
        h.factors.push_back("\u2713 Minimal cleanable data");
    } else {
        const std::uint32_t free_pct = percent(free_bytes, total_bytes);
        if (free_pct < 5) {
            score = 60;
            h.factors.push_back("Critical: Less than 5% free space");
        } else if (free_pct < 10) {
            score = 75;
            h.factors.push_back("Low: Less than 10% free space");
        } else if (free_pct < 20) {
            score = 90;
            h.factors.push_back("Below recommended 20% free space");
        } else {
            h.factors.push_back("\u2713 Healthy free space level");
        }

        // Only what is safe to clean counts; Review and Archive bytes do not.
        const std::uint32_t cleanable = percent(result.safe_recovery_bytes, total_bytes);
        // Shares are truncated first: 15.9% becomes 15 and costs 10 points, while 16% costs 20.
        if (cleanable > 15) {
            score -= 20;
            h.factors.push_back(fmt::format("{}% of disk is cleanable cache data", cleanable));
        } else if (cleanable > 5) {
            score -= 10;
            h.factors.push_back(fmt::format("{}% cleanable data accumulated", cleanable));
        } else {
            h.factors.push_back("\u2713 Minimal cleanable data");
        }
    }

    const auto archive = std::count_if(result.items.begin(), result.items.end(),
                                       [](const ScannedItem& i) { return i.safety == Safety::Archive; });
    // Five archive items cost nothing, the sixth costs ten points.
    if (archive > 5) {
        score -= 10;
        h.factors.push_back(fmt::format("{} items should be archived", archive));
    } else {
        h.factors.push_back("\u2713 No stale items detected");
    }

    // The lowest reachable score is 60 - 20 - 10 = 30, so the value fits the unsigned byte.
    h.score = static_cast<std::uint8_t>(score);
    h.grade = grade_of(score);
    return h;
}

}  // namespace scanner
