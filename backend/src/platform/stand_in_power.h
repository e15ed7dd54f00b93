#pragma once
// The battery programs, answered from /sys/class/power_supply. Both are started only
// where a battery (BAT*) exists; without one they count as not installed.
#include "platform/process.h"

namespace platform {

// `system_profiler SPPowerDataType -json`: the battery's cycle count, its maximum
// capacity (full ÷ design capacity, in percent, at most 100), its condition ("Normal" at
// 80 % or more, else "Service Recommended"), "Charging" only while it charges and "AC
// Power" only while mains or USB power is connected. A figure the battery does not report
// is left out.
RunResult system_profiler_power();
// `pmset -g batt`: the power source and the battery's charge in percent.
RunResult pmset_battery();

}  // namespace platform
