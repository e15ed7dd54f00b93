#pragma once
#include "platform/process.h"

namespace platform {

// `sysctl -n hw.memsize`: the physical memory in bytes (MemTotal of /proc/meminfo).
RunResult sysctl_memsize();
// `sysctl -n kern.boottime`: "{ sec = <boot time>, usec = 0 } <date>", the boot time from
// the btime line of /proc/stat.
RunResult sysctl_boottime();

}  // namespace platform
