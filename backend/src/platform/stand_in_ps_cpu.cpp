#include "platform/stand_in_ps_cpu.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "platform/folders.h"
#include "platform/kernel_files.h"
#include "platform/program_output.h"
#include "platform/stand_in_output.h"

namespace platform {

namespace {

// User plus system time of every process, in clock ticks.
std::map<pid_t, std::uint64_t> cpu_ticks() {
    std::map<pid_t, std::uint64_t> ticks;
    for (pid_t pid : list_process_ids()) {
        auto text = read_kernel_file(roots().proc / std::to_string(pid) / "stat");
        if (!text) continue;  // the process has gone
        // The name in parentheses may hold spaces and ")"; the fields follow the last ")".
        auto close = text->rfind(')');
        if (close == std::string::npos) continue;
        auto f = split_fields(std::string_view(*text).substr(close + 1));
        if (f.size() < 13) continue;
        ticks[pid] = parse_unsigned(f[11]).value_or(0) + parse_unsigned(f[12]).value_or(0);
    }
    return ticks;
}

}  // namespace

RunResult ps_cpu_shares(const std::function<void()>& pause, double interval_seconds) {
    const auto start = std::chrono::steady_clock::now();
    auto before = cpu_ticks();
    if (before.empty()) return RunResult{};
    pause();
    // A loaded machine oversleeps: divide by the time that really passed.
    const double seconds =
        std::max(interval_seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    auto after = cpu_ticks();

    const long hz = sysconf(_SC_CLK_TCK);
    const double ticks_per_interval = (hz > 0 ? static_cast<double>(hz) : 100.0) * seconds;
    struct Row {
        pid_t pid;
        double share;
        std::string command;
    };
    std::vector<Row> rows;
    for (auto [pid, ticks] : after) {
        auto command = process_command(pid);
        if (!command) continue;
        auto earlier = before.find(pid);
        // A process that started during the pause has spent all its time in it.
        const std::uint64_t earlier_ticks = earlier == before.end() ? 0 : earlier->second;
        const double used = static_cast<double>(ticks >= earlier_ticks ? ticks - earlier_ticks : 0);
        rows.push_back({pid, ticks_per_interval > 0 ? 100.0 * used / ticks_per_interval : 0.0, std::move(*command)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.share > b.share; });

    std::string out = "  PID  %CPU COMM\n";
    for (const auto& r : rows) out += fmt::format("{:>5} {:>5.1f} {}\n", r.pid, r.share, r.command);
    return stand_in_output(std::move(out));
}

}  // namespace platform
