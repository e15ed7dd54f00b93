/*
 * Finds CPU temperature and fan sensors under /sys and answers in pairs: a "which" function prints
 * the path of the sensor file found, its partner prints the reading. Both of a pair use the same
 * search, so they agree on whether a sensor exists as long as /sys does not change between the
 * calls. Nothing is cached; each call searches again.
 */
#include "platform/stand_in_sensors.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "platform/folders.h"
#include "platform/kernel_files.h"
#include "platform/stand_in_output.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Keeps the measured value, such as temp1_input, and leaves out its neighbours, such as the limit
// in temp1_max.
bool ends_with_input(const fs::path& p) { return p.filename().string().ends_with("_input"); }

struct Reading {
    fs::path source;
    std::int64_t value;
};

// Hwmon chips come first, thermal zones only when no listed chip gives a readable value. An input
// that cannot be read is passed over for the next one, so a returned Reading always holds a
// number.
std::optional<Reading> cpu_sensor() {
    constexpr std::array<std::string_view, 4> kCpuHwmon = {"coretemp", "k10temp", "zenpower", "cpu_thermal"};
    for (const auto& dev : numbered_entries(roots().sys / "class" / "hwmon", "hwmon")) {
        auto name = read_kernel_line(dev / "name");
        if (!name || std::find(kCpuHwmon.begin(), kCpuHwmon.end(), *name) == kCpuHwmon.end()) continue;
        for (const auto& input : numbered_entries(dev, "temp")) {
            if (!ends_with_input(input)) continue;
            if (auto v = read_kernel_number(input)) return Reading{input, *v};
        }
    }
    constexpr std::array<std::string_view, 3> kCpuZones = {"x86_pkg_temp", "cpu-thermal", "cpu_thermal"};
    for (const auto& zone : numbered_entries(roots().sys / "class" / "thermal", "thermal_zone")) {
        auto type = read_kernel_line(zone / "type");
        if (!type || std::find(kCpuZones.begin(), kCpuZones.end(), *type) == kCpuZones.end()) continue;
        if (auto v = read_kernel_number(zone / "temp")) return Reading{zone / "temp", *v};
    }
    return std::nullopt;
}

// Every fan's speed in RPM, in hwmon order.
std::vector<Reading> fans() {
    std::vector<Reading> found;
    for (const auto& dev : numbered_entries(roots().sys / "class" / "hwmon", "hwmon"))
        for (const auto& input : numbered_entries(dev, "fan"))
            if (ends_with_input(input))
                if (auto v = read_kernel_number(input)) found.push_back({input, *v});
    return found;
}

// Not found is a program that ran and exited 1 with no output, unlike the empty RunResult the
// reading functions return for a tool that did not start.
RunResult which_answer(const std::optional<fs::path>& found) {
    if (!found) {
        RunResult r = stand_in_output("");
        r.exit_code = 1;
        return r;
    }
    return stand_in_output(found->string() + "\n");
}

}  // namespace

RunResult which_cpu_temperature_tool() {
    auto sensor = cpu_sensor();
    return which_answer(sensor ? std::optional<fs::path>(sensor->source) : std::nullopt);
}

// A stored value of 45500 prints as 45.5°C.
RunResult cpu_temperature() {
    auto sensor = cpu_sensor();
    if (!sensor) return RunResult{};
    // The kernel gives millidegrees Celsius.
    return stand_in_output(fmt::format("{:.1f}°C\n", static_cast<double>(sensor->value) / 1000.0));
}

// The first fan's file stands for all of them, as fan_speeds needs just one fan to answer.
RunResult which_fan_tool() {
    auto found = fans();
    return which_answer(found.empty() ? std::nullopt : std::optional<fs::path>(found.front().source));
}

RunResult fan_speeds() {
    auto found = fans();
    if (found.empty()) return RunResult{};
    std::string out;
    // Fans are numbered from 0 by their place in the list, not by the kernel's number: a lone
    // fan2_input prints as "Fan 0".
    for (std::size_t i = 0; i < found.size(); ++i) out += fmt::format("Fan {} speed: {} RPM\n", i, found[i].value);
    return stand_in_output(std::move(out));
}

}  // namespace platform
