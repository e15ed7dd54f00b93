#pragma once
#include <functional>

#include "platform/process.h"

namespace platform {

// `iostat -d -c 2 -w 1`: two reports for the first whole disk of /proc/diskstats (no
// partition, loop, ram or zram device): the first since boot, the second over the
// `interval_seconds` that `pause` waits (or the longer time that really passed). Columns
// KB/t, tps and MB/s (2^20 bytes, reads and writes together). Not started when no such
// disk is found.
RunResult iostat_disk_reports(const std::function<void()>& pause, double interval_seconds);

}  // namespace platform
