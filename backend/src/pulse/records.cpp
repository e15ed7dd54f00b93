/*
 * Turns a reading and its diagnosis into JSON objects, one key for each field under the field's
 * own name. The overload for a single process is what the pulse overload relies on when it assigns
 * the whole process list.
 */
#include "platform/json.h"
#include "pulse/records.h"

namespace pulse {

void to_json(platform::Json& j, const ProcessCpu& v) {
    j = platform::Json::object();
    j["name"] = v.name;
    j["cpu_percent"] = v.cpu_percent;
    j["pid"] = v.pid;
}

void to_json(platform::Json& j, const SystemPulse& v) {
    j = platform::Json::object();
    j["cpu_usage_percent"] = v.cpu_usage_percent;
    // The optional itself is passed on, since reading the value of an absent temperature would be
    // undefined.
    j["cpu_temperature_celsius"] = platform::optional_json(v.cpu_temperature_celsius);
    j["memory_pressure_percent"] = v.memory_pressure_percent;
    j["disk_read_bytes_sec"] = v.disk_read_bytes_sec;
    j["disk_write_bytes_sec"] = v.disk_write_bytes_sec;
    // The list keeps its order, so the heaviest process stays first.
    j["top_cpu_processes"] = v.top_cpu_processes;
    j["fan_speed_rpm"] = platform::optional_json(v.fan_speed_rpm);
    j["uptime_seconds"] = v.uptime_seconds;
    j["thermal_state"] = v.thermal_state;
    j["overall_state"] = v.overall_state;
    j["plain_english"] = v.plain_english;
    j["timestamp"] = v.timestamp;
}

void to_json(platform::Json& j, const WhySlowAnswer& v) {
    j = platform::Json::object();
    j["is_slow"] = v.is_slow;
    j["reasons"] = v.reasons;
    j["suggestions"] = v.suggestions;
    j["plain_english"] = v.plain_english;
}

}  // namespace pulse
