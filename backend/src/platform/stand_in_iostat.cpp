/*
 * Works from two readings of the kernel's running disk counters. iostat_disk_reports takes the
 * first whole disk, reports its totals over the uptime, calls `pause`, then reads the same disk
 * again by name and reports the difference over the elapsed time. The waiting has to happen inside
 * `pause`, because the second report covers just what was counted between the two readings.
 */
#include "platform/stand_in_iostat.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "platform/folders.h"
#include "platform/kernel_files.h"
#include "platform/program_output.h"
#include "platform/stand_in_output.h"

namespace platform {

namespace {

struct DiskCounters {
    std::string name;
    std::uint64_t transfers = 0;  // reads and writes completed
    std::uint64_t sectors = 0;  // 512-byte sectors read and written
};

bool is_whole_disk(std::string_view name) {
    for (std::string_view virtual_prefix : {"loop", "ram", "zram"})
        if (name.starts_with(virtual_prefix)) return false;
    // /sys/block lists whole disks only; partitions live below their disk.
    std::error_code ec;
    // With an error code passed, a failed lookup counts as "not a whole disk" instead of throwing.
    return std::filesystem::exists(roots().sys / "block" / std::string(name), ec);
}

// The counters of the named disk, or of the first whole disk when `name` is empty.
std::optional<DiskCounters> read_disk(const std::string& name) {
    auto text = read_kernel_file(roots().proc / "diskstats");
    if (!text) return std::nullopt;
    for (auto line : split_lines(*text)) {
        auto f = split_fields(line);
        if (f.size() < 10) continue;
        if (name.empty() ? !is_whole_disk(f[2]) : f[2] != name) continue;
        auto n = [&](std::size_t i) { return parse_unsigned(f[i]).value_or(0); };
        // Counted from 0, fields 3 and 7 are completed reads and writes, 5 and 9 the sectors read
        // and written; a field that does not parse counts as 0.
        return DiskCounters{std::string(f[2]), n(3) + n(7), n(5) + n(9)};
    }
    return std::nullopt;
}

// 100 transfers of 8192 sectors in 2 s are 4096 KiB: 40.96 KB/t, 50 tps, 2.00 MB/s. No transfers
// or no time gives 0 instead of a division by zero.
std::string report(std::uint64_t transfers, std::uint64_t sectors, double seconds) {
    const double kib = static_cast<double>(sectors) * 512.0 / 1024.0;
    const double per_transfer = transfers ? kib / static_cast<double>(transfers) : 0.0;
    const double tps = seconds > 0 ? static_cast<double>(transfers) / seconds : 0.0;
    const double mib_s = seconds > 0 ? kib / 1024.0 / seconds : 0.0;
    return fmt::format("{:>8.2f} {:>4.0f} {:>5.2f}\n", per_transfer, tps, mib_s);
}

}  // namespace

RunResult iostat_disk_reports(const std::function<void()>& pause, double interval_seconds) {
    auto first = read_disk("");
    if (!first) return RunResult{};
    // Stays 0 when the uptime cannot be read; the first report then shows zero rates but still a
    // KB/t.
    double uptime = 0;
    if (auto line = read_kernel_line(roots().proc / "uptime")) {
        auto f = split_fields(*line);
        if (!f.empty()) uptime = parse_double(f[0]).value_or(0);
    }
    std::string out = fmt::format("{:>18}\n{:>8} {:>4} {:>5}\n", first->name, "KB/t", "tps", "MB/s");
    out += report(first->transfers, first->sectors, uptime);
    const auto start = std::chrono::steady_clock::now();
    pause();
    // A loaded machine oversleeps: divide by the time that really passed.
    const double seconds =
        std::max(interval_seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    auto second = read_disk(first->name);
    if (!second) return stand_in_output(std::move(out));
    // A counter that went backwards gives 0, not a huge wrapped unsigned difference.
    auto delta = [](std::uint64_t a, std::uint64_t b) { return b >= a ? b - a : 0; };
    out += report(delta(first->transfers, second->transfers), delta(first->sectors, second->sectors), seconds);
    return stand_in_output(std::move(out));
}

}  // namespace platform
