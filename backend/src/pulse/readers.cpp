/*
 * Turns the text of system programs into figures, without running anything or keeping state. Each
 * parser finds its line or column by a fixed marker or position, cuts out the piece with the
 * number and converts that. Text that does not fit gives zero, a default or an absent value
 * instead of an error, so callers cannot tell a zero reading from an unreadable one where the
 * result is a plain number.
 */
#include "pulse/readers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/program_output.h"
#include "platform/text.h"

namespace pulse {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// Digits and dots from the whole text are joined, so "fan 1: 50" would give "150". Callers
// therefore pass a piece that holds one number, such as " 85.0% idle", which gives "85.0".
std::string number_filter(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!is_ascii_digit(c) && c != '.') continue;
        // A reading below zero keeps its sign, so that a range check leaves it out.
        if (out.empty() && i > 0 && text[i - 1] == '-') out += '-';
        out += c;
    }
    return out;
}

std::string digit_filter(std::string_view text) {
    std::string out;
    for (char c : text)
        if (is_ascii_digit(c)) out += c;
    return out;
}

// "Pages active:   123456." gives 123456: the full stop that vm_stat puts after each count is
// stripped before conversion. A line without a colon or a readable number counts as 0 pages.
std::uint64_t parse_vm_stat_value(std::string_view line) {
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return 0;
    auto value = line.substr(colon + 1);
    value = value.substr(0, value.find(':'));
    value = platform::trim(value);
    while (!value.empty() && value.back() == '.') value.remove_suffix(1);
    return platform::parse_unsigned(value).value_or(0);
}

// Only the first line is searched: "(page size of 16384 bytes)" gives 16384. A size of zero also
// falls back to the default, since it would turn every page count into zero bytes.
std::uint64_t vm_stat_page_size(std::string_view output) {
    constexpr std::uint64_t kDefault = 4096;
    auto lines = platform::split_lines(output);
    if (lines.empty()) return kDefault;
    constexpr std::string_view kMarker = "page size of ";
    auto at = lines.front().find(kMarker);
    if (at == std::string_view::npos) return kDefault;
    auto rest = lines.front().substr(at + kMarker.size());
    std::size_t n = 0;
    while (n < rest.size() && is_ascii_digit(rest[n])) ++n;
    auto size = platform::parse_unsigned(rest.substr(0, n));
    return size && *size > 0 ? *size : kDefault;
}

// Usage is what idle leaves: "CPU usage: 5.0% user, 10.0% sys, 85.0% idle" gives 100 - 85 = 15.
// The line is split at commas first because number_filter would run the three figures together.
double parse_cpu_usage(std::string_view output) {
    for (auto line : platform::split_lines(output)) {
        if (!contains(line, "CPU usage:")) continue;
        std::size_t start = 0;
        // After a trailing comma, start equals the line's length; substr still allows that and
        // gives an empty last piece.
        while (start <= line.size()) {
            auto comma = line.find(',', start);
            auto piece = line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            if (contains(piece, "idle")) {
                auto idle = platform::parse_double(number_filter(piece));
                return idle ? 100.0 - *idle : 0.0;
            }
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    return 0.0;
}

// Both bounds are excluded, so a sensor that reports 0 counts as no reading. Not-a-number fails
// both comparisons too.
bool plausible_temperature(double celsius) { return celsius > 0.0 && celsius < 120.0; }

std::optional<double> parse_temperature_tool(std::string_view output) {
    auto t = platform::parse_double(number_filter(output));
    if (t && plausible_temperature(*t)) return t;
    return std::nullopt;
}

std::optional<double> parse_powermetrics_temperature(std::string_view output) {
    for (auto line : platform::split_lines(output)) {
        if (!contains(line, "CPU die temperature")) continue;
        auto t = platform::parse_double(number_filter(line));
        // An implausible line does not end the search; a later matching line may still give the
        // reading.
        if (t && plausible_temperature(*t)) return t;
    }
    return std::nullopt;
}

std::uint64_t parse_memsize(std::string_view output) {
    return platform::parse_unsigned(platform::trim(output)).value_or(0);
}

// The share of memory held by active, wired and compressed pages. With 200000 such pages of 16384
// bytes, 3276800000 bytes are in use, about 38.1 percent of 8589934592. A count whose line is
// missing adds 0.
double memory_pressure_percent(std::uint64_t memsize, std::string_view vm_stat_output) {
    if (memsize == 0) return 0.0;
    std::uint64_t active = 0, wired = 0, compressed = 0;
    for (auto line : platform::split_lines(vm_stat_output)) {
        if (contains(line, "Pages active:")) active = parse_vm_stat_value(line);
        else if (contains(line, "Pages wired down:")) wired = parse_vm_stat_value(line);
        else if (contains(line, "Pages occupied by compressor:")) compressed = parse_vm_stat_value(line);
    }
    // Counted in doubles: page counts times a page size could pass 64 bits on garbage input.
    const double page = static_cast<double>(vm_stat_page_size(vm_stat_output));
    const double bytes =
        (static_cast<double>(active) + static_cast<double>(wired) + static_cast<double>(compressed)) * page;
    return bytes / static_cast<double>(memsize) * 100.0;
}

// The third column of the last line is megabytes per second, so 1.5 gives 1572864 bytes.
std::uint64_t parse_disk_rate(std::string_view output) {
    auto lines = platform::split_lines(output);
    if (lines.empty()) return 0;
    auto fields = platform::split_fields(lines.back());
    if (fields.size() < 3) return 0;
    const double bytes = platform::parse_double(fields[2]).value_or(0.0) * 1048576.0;
    if (!(bytes > 0)) return 0;  // negative or not a number
    // The bound is 2 to the power 64, the first value too large for the result; converting it
    // would be undefined behaviour.
    if (bytes >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(bytes);
}

std::vector<ProcessCpu> parse_busy_processes(std::string_view output) {
    auto lines = platform::split_lines(output);
    std::vector<ProcessCpu> busy;
    // Row 0 is the column header. At most eight rows after it are looked at, which relies on ps
    // having sorted them by CPU use.
    for (std::size_t i = 1; i < lines.size() && i <= 8; ++i) {
        // Splitting off just two fields keeps a command path with spaces whole in the third part.
        auto parts = platform::split_fields_and_rest(platform::trim(lines[i]), 2);
        if (parts.size() < 3) continue;
        ProcessCpu p;
        auto pid = platform::parse_unsigned(parts[0]);
        // An unreadable or oversized pid becomes 0, but the process is still listed.
        p.pid = pid && *pid <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(*pid) : 0;
        p.cpu_percent = platform::parse_double(parts[1]).value_or(0.0);
        p.name = std::string(platform::process_name(parts[2]));
        if (p.cpu_percent > 1.0) busy.push_back(std::move(p));
    }
    std::stable_sort(busy.begin(), busy.end(),
                     [](const ProcessCpu& a, const ProcessCpu& b) { return a.cpu_percent > b.cpu_percent; });
    if (busy.size() > 5) busy.resize(5);
    return busy;
}

std::optional<std::uint32_t> parse_fan_speed(std::string_view output) {
    for (auto line : platform::split_lines(output)) {
        // npos is the largest value, so min gives the unit found in either spelling, and npos only
        // when both are absent.
        auto unit = std::min(line.find("RPM"), line.find("rpm"));
        if (unit == std::string_view::npos) continue;
        // The number that stands just before the unit; other digits on the line (the fan's
        // own number) are not part of the speed.
        std::size_t end = unit;
        while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
        std::size_t begin = end;
        while (begin > 0 && is_ascii_digit(line[begin - 1])) --begin;
        // A speed below zero is out of range, not its absolute value.
        if (begin > 0 && line[begin - 1] == '-') continue;
        auto rpm = platform::parse_unsigned(line.substr(begin, end - begin));
        // An out-of-range number, 0 included, moves on to the next line, where another fan may
        // have a usable speed.
        if (rpm && *rpm >= 1 && *rpm <= 9999) return static_cast<std::uint32_t>(*rpm);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parse_boot_time(std::string_view output) {
    constexpr std::string_view kKey = "sec = ";
    auto at = output.find(kKey);
    if (at == std::string_view::npos) return std::nullopt;
    auto rest = output.substr(at + kKey.size());
    // "usec = " contains the key as well, so the text is cut at its second occurrence, then at the
    // comma: "{ sec = 1700000000, usec = 5 }" leaves 1700000000.
    rest = rest.substr(0, rest.find(kKey));
    rest = rest.substr(0, rest.find(','));
    return platform::parse_unsigned(platform::trim(rest));
}

}  // namespace pulse
