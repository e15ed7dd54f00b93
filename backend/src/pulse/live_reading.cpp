/*
 * Fills one SystemPulse by running system programs in turn and passing their text to the parsers,
 * which hold the knowledge of each format. A program's text is parsed only if it started;
 * otherwise the figure stays at zero or absent. The figures are gathered before the two states and
 * the sentence, which are computed from them.
 */
#include "pulse/live_reading.h"

#include "platform/clock.h"
#include "platform/process.h"
#include "pulse/readers.h"
#include "pulse/summary.h"

namespace pulse {

namespace {

// Optional tools are run only when `which` finds them.
bool installed(const std::string& tool) { return platform::run("which", {tool}).succeeded(); }

// The dedicated tool goes first; an absent tool or an implausible reading falls through to
// powermetrics.
std::optional<double> cpu_temperature() {
    if (installed("osx-cpu-temp")) {
        auto tool = platform::run("osx-cpu-temp", {});
        if (tool.started)
            if (auto t = parse_temperature_tool(tool.output)) return t;
    }
    // With -n, sudo fails instead of waiting for a password, so the reading cannot hang on a
    // prompt.
    auto metrics = platform::run("sudo", {"-n", "powermetrics", "--samplers", "smc", "-i", "1", "-n", "1"});
    if (!metrics.started) return std::nullopt;
    return parse_powermetrics_temperature(metrics.output);
}

double memory_pressure() {
    auto memsize = platform::run("sysctl", {"-n", "hw.memsize"});
    const std::uint64_t bytes = memsize.started ? parse_memsize(memsize.output) : 0;
    if (bytes == 0) return 0.0;
    auto vm = platform::run("vm_stat", {});
    return vm.started ? memory_pressure_percent(bytes, vm.output) : 0.0;
}

std::optional<std::uint32_t> fan_speed() {
    if (!installed("istats")) return std::nullopt;
    auto tool = platform::run("istats", {"fan", "speed"});
    return tool.started ? parse_fan_speed(tool.output) : std::nullopt;
}

std::uint64_t uptime() {
    auto boot = platform::run("sysctl", {"-n", "kern.boottime"});
    if (!boot.started) return 0;
    auto since = parse_boot_time(boot.output);
    if (!since || *since == 0) return 0;
    const std::uint64_t now = platform::unix_seconds(platform::now());
    // A clock set back behind the boot time gives 0; the unsigned subtraction would otherwise wrap
    // to a huge uptime.
    return now > *since ? now - *since : 0;
}

}  // namespace

SystemPulse get_pulse_macos() {
    SystemPulse p;
    if (auto top = platform::run("top", {"-l", "1", "-n", "0", "-stats", "cpu"}); top.started)
        p.cpu_usage_percent = parse_cpu_usage(top.output);
    p.cpu_temperature_celsius = cpu_temperature();
    p.memory_pressure_percent = memory_pressure();
    // Two samples one second apart: the first covers the time since boot, so the parser takes the
    // last line.
    if (auto io = platform::run("iostat", {"-d", "-c", "2", "-w", "1"}); io.started) {
        p.disk_read_bytes_sec = parse_disk_rate(io.output);
        p.disk_write_bytes_sec = p.disk_read_bytes_sec >> 1;  // no separate write figure is read
    }
    // -r puts the busiest processes first, which matters because the parser looks at the leading
    // rows only.
    if (auto ps = platform::run("ps", {"-axo", "pid,%cpu,comm", "-r"}); ps.started)
        p.top_cpu_processes = parse_busy_processes(ps.output);
    p.fan_speed_rpm = fan_speed();
    p.uptime_seconds = uptime();
    p.overall_state = overall_state(p.cpu_usage_percent, p.memory_pressure_percent);
    p.thermal_state = thermal_state(p.cpu_temperature_celsius);
    p.plain_english =
        summary(p.cpu_usage_percent, p.memory_pressure_percent, p.cpu_temperature_celsius, p.top_cpu_processes);
    p.timestamp = platform::unix_seconds(platform::now());
    return p;
}

}  // namespace pulse
