#include "platform/stand_in_top.h"

#include <fmt/format.h>

#include <array>

#include "platform/folders.h"
#include "platform/kernel_files.h"
#include "platform/program_output.h"
#include "platform/stand_in_output.h"

namespace platform {

namespace {

// The machine-wide "cpu" line: user nice system idle iowait irq softirq steal, in ticks
// (guest time is already part of user time).
using CpuTicks = std::array<std::uint64_t, 8>;

std::optional<CpuTicks> read_cpu_ticks() {
    auto text = read_kernel_file(roots().proc / "stat");
    if (!text) return std::nullopt;
    for (auto line : split_lines(*text)) {
        auto fields = split_fields(line);
        if (fields.empty() || fields[0] != "cpu") continue;
        CpuTicks t{};
        for (std::size_t i = 0; i < t.size() && i + 1 < fields.size(); ++i)
            t[i] = parse_unsigned(fields[i + 1]).value_or(0);
        return t;
    }
    return std::nullopt;
}

}  // namespace

RunResult top_cpu_usage(const std::function<void()>& pause) {
    auto first = read_cpu_ticks();
    if (!first) return RunResult{};
    pause();
    auto second = read_cpu_ticks();
    if (!second) return RunResult{};
    CpuTicks d{};
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = (*second)[i] >= (*first)[i] ? (*second)[i] - (*first)[i] : 0;
    // No tick passed between the samples: the figures since boot are the best we have.
    std::uint64_t total = 0;
    for (auto v : d) total += v;
    if (total == 0) d = *second;
    total = 0;
    for (auto v : d) total += v;
    if (total == 0) return RunResult{};

    // Shares of the total: the nearest double of each tick count is all a percentage needs.
    const double user = static_cast<double>(d[0] + d[1]);
    const double sys = static_cast<double>(d[2] + d[5] + d[6] + d[7]);
    const double idle = static_cast<double>(d[3] + d[4]);
    const double scale = 100.0 / static_cast<double>(total);
    return stand_in_output(
        fmt::format("CPU usage: {:.2f}% user, {:.2f}% sys, {:.2f}% idle\n", user * scale, sys * scale, idle * scale));
}

}  // namespace platform
