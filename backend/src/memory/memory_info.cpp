/*
 * Runs three system tools in turn and turns their text into one record of installed memory,
 * pressure and the largest processes, which the two to_json functions write out under fixed keys.
 * A tool that does not start leaves its field at the default, so the other parts are still filled
 * in. The used and free figures are derived last, because they need both the installed total and
 * the finished process list.
 */
#include "platform/json.h"
#include "memory/memory_info.h"

#include <algorithm>
#include <limits>

#include "platform/process.h"
#include "platform/program_output.h"
#include "platform/text.h"

namespace memory {

void to_json(platform::Json& j, const ProcessMemory& v) {
    j = platform::Json::object();
    j["name"] = v.name;
    j["memory_bytes"] = v.memory_bytes;
    j["pid"] = v.pid;
}

void to_json(platform::Json& j, const MemoryInfo& v) {
    j = platform::Json::object();
    j["total_bytes"] = v.total_bytes;
    j["used_bytes"] = v.used_bytes;
    j["free_bytes"] = v.free_bytes;
    j["pressure"] = v.pressure;
    j["top_consumers"] = v.top_consumers;
}

// The tests run in order and the first word found wins, so text holding both "normal" and "warn"
// gives "Normal". Matching is case-sensitive.
std::string parse_pressure(std::string_view output) {
    if (output.find("normal") != std::string_view::npos) return "Normal";
    if (output.find("warn") != std::string_view::npos) return "Warning";
    if (output.find("critical") != std::string_view::npos) return "Critical";
    return "Unknown";
}

std::vector<ProcessMemory> parse_top_consumers(std::string_view output) {
    constexpr std::uint64_t kMinimumKb = 50000;
    auto lines = platform::split_lines(output);
    std::vector<ProcessMemory> listed;
    // Row 0 is the column heading; with empty output the loop does not run.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto parts = platform::split_fields_and_rest(platform::trim(lines[i]), 2);
        if (parts.size() < 3) continue;
        auto pid = platform::parse_unsigned(parts[0]);
        const std::uint64_t kb = platform::parse_unsigned(parts[1]).value_or(0);
        // An unreadable size was read as 0 and is dropped here too. Exactly 50000 is dropped,
        // while 50001 is kept as 51201024 bytes.
        if (kb <= kMinimumKb) continue;
        ProcessMemory p;
        // A pid that is unreadable or does not fit 32 bits becomes 0, and the row is still kept.
        p.pid = pid && *pid <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(*pid) : 0;
        p.memory_bytes = kb * 1024;
        p.name = std::string(platform::process_name(parts[2]));
        listed.push_back(std::move(p));
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [](const ProcessMemory& a, const ProcessMemory& b) { return a.memory_bytes > b.memory_bytes; });
    if (listed.size() > 10) listed.resize(10);
    return listed;
}

MemoryInfo get_memory_info() {
    MemoryInfo info;
    if (auto memsize = platform::run("sysctl", {"-n", "hw.memsize"}); memsize.started)
        info.total_bytes = platform::parse_unsigned(platform::trim(memsize.output)).value_or(0);
    if (auto pressure = platform::run("memory_pressure", {}); pressure.started)
        info.pressure = parse_pressure(pressure.output);
    if (auto ps = platform::run("ps", {"-axo", "pid,rss,comm"}); ps.started)
        info.top_consumers = parse_top_consumers(ps.output);
    for (const auto& p : info.top_consumers) info.used_bytes += p.memory_bytes;
    // The subtraction is unsigned: with a total of 0 because sysctl gave nothing, it would wrap to
    // a huge number, so free memory is reported as 0.
    info.free_bytes = info.total_bytes >= info.used_bytes ? info.total_bytes - info.used_bytes : 0;
    return info;
}

}  // namespace memory
