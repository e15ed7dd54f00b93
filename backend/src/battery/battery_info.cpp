/*
 * Reads the battery's state from the text output of two system programs and turns it into a grade
 * with advice. get_battery_info starts from the defaults of BatteryInfo, lets read_power_profile
 * and parse_charge overwrite what they find, and calls grade last, because grade reads the
 * capacity and cycle count set before it. A value that can't be found or parsed keeps its default,
 * so no step reports an error.
 */
#include "platform/json.h"
#include "battery/battery_info.h"

#include <fmt/format.h>

#include <limits>

#include "platform/process.h"
#include "platform/program_output.h"

namespace battery {

void to_json(platform::Json& j, const BatteryInfo& v) {
    j = platform::Json::object();
    j["cycle_count"] = v.cycle_count;
    j["max_capacity_percent"] = v.max_capacity_percent;
    j["condition"] = v.condition;
    j["is_charging"] = v.is_charging;
    j["current_charge_percent"] = v.current_charge_percent;
    j["health_grade"] = v.health_grade;
    j["recommendation"] = v.recommendation;
}

namespace {

// Parses first and checks the range after, so 4294967296 is refused instead of being cut down to
// 0.
std::optional<std::uint32_t> parse_u32(std::string_view digits) {
    auto v = platform::parse_unsigned(digits);
    if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The number after the first occurrence of a quoted key, to the end of the output.
std::optional<std::uint32_t> keyed_number(std::string_view output, std::string_view quoted_key) {
    auto at = output.find(quoted_key);
    if (at == std::string_view::npos) return std::nullopt;
    // The text passed on starts at the key itself, so the first colon found is the one after it.
    // This needs keys without a colon of their own.
    return extract_number(output.substr(at));
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// Digits are collected across other characters, so `: "87%"` gives 87 and ": 1,234" gives 1234.
// The limit of 20 characters keeps the scan from running on through the rest of the output.
std::optional<std::uint32_t> extract_number(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string digits;
    std::size_t characters = 0;
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Characters, not bytes: a UTF-8 continuation byte belongs to the character before.
        if ((c & 0xC0) != 0x80 && ++characters > 20) break;
        // The bytes of a multi-byte UTF-8 character are all above the ASCII range, so none can
        // pass for a digit.
        if (is_ascii_digit(text[i])) digits += text[i];
    }
    if (digits.empty()) return std::nullopt;
    return parse_u32(digits);
}

void read_power_profile(std::string_view output, BatteryInfo& info) {
    if (auto cycles = keyed_number(output, "\"sppower_battery_cycle_count\"")) info.cycle_count = *cycles;
    if (auto capacity = keyed_number(output, "\"sppower_battery_max_capacity\"")) info.max_capacity_percent = *capacity;
    // The whole output is searched, and "Normal" is tested first, so it wins when both words
    // occur.
    if (contains(output, "Normal")) info.condition = "Normal";
    else if (contains(output, "Service")) info.condition = "Service Recommended";
    info.is_charging = contains(output, "\"Charging\"") || contains(output, "AC Power");
}

// Steps back from the percent sign over the digits before it: in "0 (id=12) 87%;" it stops at the
// space and reads 87. A line without digits right before its first "%" is skipped, and a number
// too large for 32 bits leaves an earlier charge in place.
std::optional<std::uint32_t> parse_charge(std::string_view output) {
    std::optional<std::uint32_t> charge;
    for (auto line : platform::split_lines(output)) {
        auto percent = line.find('%');
        if (percent == std::string_view::npos) continue;
        std::size_t begin = percent;
        while (begin > 0 && is_ascii_digit(line[begin - 1])) --begin;
        if (begin == percent) continue;
        if (auto v = parse_u32(line.substr(begin, percent - begin))) charge = v;
    }
    return charge;
}

// The bands include both ends and, as capacity is a whole number, leave no gap between them: 89 is
// "Good" and 90 "Excellent".
void grade(BatteryInfo& info) {
    const auto capacity = info.max_capacity_percent;
    if (capacity >= 90 && capacity <= 100) {
        info.health_grade = "Excellent";
        info.recommendation =
            fmt::format("Battery is healthy at {}% capacity with {} cycles.", capacity, info.cycle_count);
    } else if (capacity >= 80 && capacity <= 89) {
        info.health_grade = "Good";
        info.recommendation =
            fmt::format("Battery has degraded slightly to {}% ({} cycles). Normal wear.", capacity, info.cycle_count);
    } else if (capacity >= 70 && capacity <= 79) {
        info.health_grade = "Fair";
        info.recommendation = fmt::format("Battery at {}% capacity ({} cycles). Consider replacement within a year.",
                                          capacity, info.cycle_count);
    } else {
        info.health_grade = "Poor";
        info.recommendation = fmt::format("Battery significantly degraded at {}% ({} cycles). Replacement recommended.",
                                          capacity, info.cycle_count);
    }
}

BatteryInfo get_battery_info() {
    BatteryInfo info;
    // The test is whether the program started, not how it ended; whatever it printed is searched.
    if (auto profile = platform::run("system_profiler", {"SPPowerDataType", "-json"}); profile.started)
        read_power_profile(profile.output, info);
    // Sets a field that the first program doesn't touch, so a failure of one leaves the other's
    // values intact.
    if (auto batt = platform::run("pmset", {"-g", "batt"}); batt.started)
        if (auto charge = parse_charge(batt.output)) info.current_charge_percent = *charge;
    grade(info);
    return info;
}

}  // namespace battery
