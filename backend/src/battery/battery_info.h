#pragma once
// The battery inspector: cycle count, capacity, condition, charging and charge, with a
// grade and a recommendation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json_fwd.h"

namespace battery {

struct BatteryInfo {
    std::uint32_t cycle_count = 0;
    std::uint32_t max_capacity_percent = 100;
    std::string condition = "Unknown";
    bool is_charging = false;
    std::uint32_t current_charge_percent = 0;
    std::string health_grade;
    std::string recommendation;
};

void to_json(platform::Json& j, const BatteryInfo& v);

// The digits among the first 20 characters after the first ":", joined; absent when there
// are none or they exceed 32 bits.
std::optional<std::uint32_t> extract_number(std::string_view text);

// Fills cycle count, capacity, condition and charging from the text of
// `system_profiler SPPowerDataType -json` (searched as text, not parsed as JSON).
void read_power_profile(std::string_view output, BatteryInfo& info);
// The charge of `pmset -g batt`: the digits just before the first "%" of a line; the last
// line that has them wins.
std::optional<std::uint32_t> parse_charge(std::string_view output);
// Sets the grade and recommendation from the capacity and cycle count.
void grade(BatteryInfo& info);

// Runs `system_profiler`, then `pmset`; never fails.
BatteryInfo get_battery_info();

}  // namespace battery
