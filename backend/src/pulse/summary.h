#pragma once
// The one-word states of a reading and its plain-English summary.
#include <optional>
#include <string>
#include <vector>

#include "pulse/records.h"

namespace pulse {

// "Idle", "Light", "Working", "Heavy" or "Maxed".
std::string overall_state(double cpu_percent, double memory_percent);
// "Unknown" (no temperature), "Cool", "Warm", "Hot" or "Critical".
std::string thermal_state(std::optional<double> celsius);
// The CPU, memory and temperature sentences joined with single spaces.
std::string summary(double cpu_percent, double memory_percent, std::optional<double> celsius,
                    const std::vector<ProcessCpu>& top_processes);

}  // namespace pulse
