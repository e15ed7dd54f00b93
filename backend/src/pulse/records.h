#pragma once
// One live reading of the machine and the answer to why it is slow.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_fwd.h"

namespace pulse {

struct ProcessCpu {
    std::string name;
    double cpu_percent = 0;  // above 100 when a process uses more than one core
    std::uint32_t pid = 0;
};

struct SystemPulse {
    double cpu_usage_percent = 0;
    std::optional<double> cpu_temperature_celsius;
    double memory_pressure_percent = 0;
    std::uint64_t disk_read_bytes_sec = 0;
    std::uint64_t disk_write_bytes_sec = 0;
    std::vector<ProcessCpu> top_cpu_processes;
    std::optional<std::uint32_t> fan_speed_rpm;
    std::uint64_t uptime_seconds = 0;
    std::string thermal_state;
    std::string overall_state;
    std::string plain_english;
    std::uint64_t timestamp = 0;
};

struct WhySlowAnswer {
    bool is_slow = false;
    std::vector<std::string> reasons;
    std::vector<std::string> suggestions;
    std::string plain_english;
};

void to_json(platform::Json& j, const ProcessCpu& v);
void to_json(platform::Json& j, const SystemPulse& v);
void to_json(platform::Json& j, const WhySlowAnswer& v);

}  // namespace pulse
