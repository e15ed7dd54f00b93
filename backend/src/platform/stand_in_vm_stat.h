#pragma once
#include <cstdint>

#include "platform/process.h"

namespace platform {

// `vm_stat`: the heading with `page_size`, then the active, wired and compressor page
// counts from /proc/meminfo: Active(anon) + Inactive(anon) (what programs hold, without the
// file cache); MemTotal − MemFree − Active − Inactive − KReclaimable − Zswap (what the
// kernel holds, 0 without MemFree); Zswap, or 0 where the kernel has none. Together they
// follow MemTotal − MemAvailable. Not started when /proc/meminfo cannot be read.
RunResult vm_stat_pages(std::uint64_t page_size);

}  // namespace platform
