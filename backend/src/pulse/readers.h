#pragma once
// Readers of the text that the live reading's programs print, in the macOS form. Each
// gives its step's default when the text holds nothing usable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pulse/records.h"

namespace pulse {

// The ASCII digits and "." of a text, in order, after a "-" that stands just before the
// first of them (the sign of a reading below zero).
std::string number_filter(std::string_view text);
// The ASCII digits of a text, in order.
std::string digit_filter(std::string_view text);

// One `vm_stat` line: the value after the first ":" (up to a further ":"), trimmed, trailing
// "." removed; 0 when there is none or it is not a number.
std::uint64_t parse_vm_stat_value(std::string_view line);
// The page size that the first line of `vm_stat` states ("page size of N bytes"); 4096
// when that line is missing or does not state one.
std::uint64_t vm_stat_page_size(std::string_view output);

// `top`: 100 minus the idle share of the first "CPU usage:" line that has one; 0 otherwise.
double parse_cpu_usage(std::string_view output);
// A CPU temperature is believed only strictly between 0 and 120 degrees.
bool plausible_temperature(double celsius);
// `osx-cpu-temp`: the number in the whole output, when plausible.
std::optional<double> parse_temperature_tool(std::string_view output);
// `powermetrics`: the first plausible number on a "CPU die temperature" line.
std::optional<double> parse_powermetrics_temperature(std::string_view output);
// `sysctl -n hw.memsize`: bytes, 0 when not a number.
std::uint64_t parse_memsize(std::string_view output);
// Active, wired and compressed pages of `vm_stat` as a percentage of `memsize` bytes.
double memory_pressure_percent(std::uint64_t memsize, std::string_view vm_stat_output);
// `iostat`: the MB/s column of the last line in bytes per second; 0 when unreadable.
std::uint64_t parse_disk_rate(std::string_view output);
// `ps -axo pid,%cpu,comm -r`: of the first 8 rows, those above 1 % CPU, heaviest first
// (equal shares keep their order), at most 5.
std::vector<ProcessCpu> parse_busy_processes(std::string_view output);
// `istats fan speed`: the first line's number just before "RPM" (or "rpm"), its sign
// kept, that lies from 1 to 9999.
std::optional<std::uint32_t> parse_fan_speed(std::string_view output);
// `sysctl -n kern.boottime`: the "sec = " value in unix seconds.
std::optional<std::uint64_t> parse_boot_time(std::string_view output);

}  // namespace pulse
