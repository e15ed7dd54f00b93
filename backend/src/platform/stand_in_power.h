#pragma once
// The battery programs, answered from /sys/class/power_supply. Both are started only
// where the computer has a battery (a supply of type Battery that is not a peripheral's,
// whatever its folder is called); without one they count as not installed. Several
// batteries are reported as one, as macOS reports its internal battery.
#include "platform/process.h"

namespace platform {

// `system_profiler SPPowerDataType -json`: the first battery's cycle count, the maximum
// capacity of all together (full ÷ design capacity, summed as energies, a charge turned
// into energy by its battery's voltage, or else as charges; in percent, at most 100), its
// condition ("Normal" at 80 % or more, else "Service Recommended"), "Charging" only while
// a battery charges and "AC Power" only while mains or USB power is connected. A figure
// the batteries do not report is left out.
RunResult system_profiler_power();
// `pmset -g batt`: the power source and the charge in percent, at most 100: one battery's
// own figure; of several, the energy (or charge) they hold together of what they can hold.
RunResult pmset_battery();

}  // namespace platform
