#pragma once
// The memory inspector: installed memory, the pressure level and the processes holding
// the most resident memory.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fwd.h"

namespace memory {

struct ProcessMemory {
    std::string name;
    std::uint64_t memory_bytes = 0;
    std::uint32_t pid = 0;
};

struct MemoryInfo {
    std::uint64_t total_bytes = 0;
    std::uint64_t used_bytes = 0;  // held by the listed processes, not the whole system
    std::uint64_t free_bytes = 0;
    std::string pressure = "Unknown";
    std::vector<ProcessMemory> top_consumers;
};

void to_json(platform::Json& j, const ProcessMemory& v);
void to_json(platform::Json& j, const MemoryInfo& v);

// `memory_pressure`: "Normal", "Warning", "Critical" or "Unknown".
std::string parse_pressure(std::string_view output);
// `ps -axo pid,rss,comm`: processes above 50,000 KB, largest first (equal sizes keep
// their order), at most 10.
std::vector<ProcessMemory> parse_top_consumers(std::string_view output);

// Runs `sysctl`, `memory_pressure` and `ps`, one after another; never fails.
MemoryInfo get_memory_info();

}  // namespace memory
