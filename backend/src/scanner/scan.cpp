/*
 * Measures the disk, scans the targets for items and turns them into sums, categories and a health
 * score. Both entry points take the disk figures and one system-state snapshot first, and hand
 * that snapshot to every target. They differ in the walk: one spreads the targets over the TBB
 * pool, the other goes through them in turn and reports progress. Either way the items are joined
 * in target order before summarise groups and sorts them, and finish comes last because the score
 * is worked out from the filled result.
 */
#include "scanner/scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "platform/folders.h"
#include "scanner/dir_scan.h"
#include "scanner/health_score.h"
#include "scanner/system_state.h"
#include "scanner/targets.h"

namespace scanner {

namespace {

using Clock = std::chrono::steady_clock;

// With no home folder known the targets are still built, under a fixed path, so the scan carries
// on.
std::filesystem::path scan_home() {
    if (auto home = platform::home_dir()) return *home;
    return "/Users/default";
}

// The steady clock does not jump when the system time is changed, and the cast cuts off fractions:
// 1999 microseconds give 1 ms.
std::uint64_t elapsed_ms(Clock::time_point start) {
    auto d = Clock::now() - start;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Sums, categories and the size order of the flat list (the steps after the targets).
void summarise(ScanResult& r) {
    for (const ScannedItem& item : r.items) {
        switch (item.safety) {
            case Safety::Safe: r.safe_recovery_bytes += item.size_bytes; break;
            case Safety::Review: r.review_recovery_bytes += item.size_bytes; break;
            case Safety::Archive: r.archive_recovery_bytes += item.size_bytes; break;
            // Protected items stay in the lists but add nothing to a recovery sum.
            case Safety::Protected: break;
        }
    }

    // Categories in order of their first item; equal sizes keep that order after sorting.
    std::unordered_map<std::string, std::size_t> index;
    for (const ScannedItem& item : r.items) {
        // The map keeps positions, not pointers, because push_back may move the categories. Items
        // of Developer, Mail, Developer give positions 0 and 1, and the third item finds 0 again.
        auto [it, fresh] = index.try_emplace(item.category, r.categories.size());
        if (fresh) r.categories.push_back({item.category, 0, {}});
        CategoryBreakdown& c = r.categories[it->second];
        c.size_bytes += item.size_bytes;
        // A copy, because the flat list keeps its own record of the item.
        c.items.push_back(item);
    }
    std::stable_sort(
        r.categories.begin(), r.categories.end(),
        [](const CategoryBreakdown& a, const CategoryBreakdown& b) { return a.size_bytes > b.size_bytes; });
    // Sorted only after the grouping, so the items inside a category stay in scan order.
    std::stable_sort(r.items.begin(), r.items.end(),
                     [](const ScannedItem& a, const ScannedItem& b) { return a.size_bytes > b.size_bytes; });
}

void finish(ScanResult& r) {
    HealthScore h = calculate_health_score(r, r.total_bytes, r.free_bytes);
    r.health_score = h.score;
    r.health_grade = std::move(h.grade);
    r.health_factors = std::move(h.factors);
}

void set_disk(ScanResult& r, const DiskInfo& disk) {
    r.total_bytes = disk.total;
    r.used_bytes = disk.used;
    r.free_bytes = disk.available;
}

// Whatever happens inside the callback does not affect the scan.
void report(const ProgressCallback& progress, std::string text) {
    // Calling an empty std::function would throw, so a caller may pass none.
    if (!progress) return;
    try {
        progress(std::move(text));
    } catch (...) {}
}

}  // namespace

ScanResult perform_scan() {
    const auto start = Clock::now();
    const std::filesystem::path home = scan_home();
    ScanResult r;
    set_disk(r, get_disk_info());
    const SystemState state = SystemState::detect();
    const std::vector<ScanTarget> targets = get_scan_targets(home);

    // Each target fills its own slot; the join below is in target order whatever the timing.
    std::vector<std::vector<ScannedItem>> per_target(targets.size());
    // A grain of 1 lets each target be a task of its own, since one large folder can outlast many
    // small ones. No lock is needed: tasks write to different slots and only read the targets and
    // the state.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, targets.size(), 1), [&](const auto& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            const ScanTarget& t = targets[i];
            per_target[i] = scan_directory(t.path, t.category, t.name, state);
        }
    });
    for (auto& list : per_target)
        for (auto& item : list) r.items.push_back(std::move(item));

    summarise(r);
    // Taken before finish, so the health score's own time is not counted.
    r.scan_duration_ms = elapsed_ms(start);
    finish(r);
    return r;
}

ScanResult perform_scan_with_progress(const ProgressCallback& progress) {
    const auto start = Clock::now();
    const std::filesystem::path home = scan_home();
    ScanResult r;
    set_disk(r, get_disk_info());
    report(progress, "Checking system state...");
    const SystemState state = SystemState::detect();
    const std::vector<ScanTarget> targets = get_scan_targets(home);

    for (std::size_t i = 0; i < targets.size(); ++i) {
        const ScanTarget& t = targets[i];
        report(progress, fmt::format("Scanning {}... ({}/{})", t.category, i + 1, targets.size()));
        for (auto& item : scan_directory(t.path, t.category, t.name, state)) r.items.push_back(std::move(item));
    }

    report(progress, "Calculating results...");
    summarise(r);
    r.scan_duration_ms = elapsed_ms(start);
    // The callback gets this text before the health fields are filled in.
    report(progress, fmt::format("Done! Scanned in {}ms", r.scan_duration_ms));
    finish(r);
    return r;
}

}  // namespace scanner
