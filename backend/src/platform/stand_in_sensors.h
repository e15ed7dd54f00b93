#pragma once
// The optional temperature and fan tools, answered from the kernel's hardware sensors
// under /sys/class/hwmon and /sys/class/thermal. Each tool is "installed" only where its
// sensor exists.
#include "platform/process.h"

namespace platform {

// `which osx-cpu-temp`: exit 0 with the sensor's path where a CPU temperature sensor
// exists, else exit 1 and nothing printed (as for a program that is not installed).
// The sensors taken, first found first: hwmon devices named coretemp (Intel), k10temp or
// zenpower (AMD) or cpu_thermal (ARM boards), lowest-numbered temp*_input; then thermal
// zones of type x86_pkg_temp, cpu-thermal or cpu_thermal.
RunResult which_cpu_temperature_tool();
// `osx-cpu-temp`: "61.2°C" from that sensor; not started where there is none.
RunResult cpu_temperature();
// `which istats`: exit 0 where some hwmon device has a fan*_input, else exit 1.
RunResult which_fan_tool();
// `istats fan speed`: "Fan N speed: R RPM" for each fan, numbered from 0; not started
// where there is none.
RunResult fan_speeds();

}  // namespace platform
