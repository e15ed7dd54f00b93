/*
 * Turns one kernel figure into a level word. memory_pressure_level asks for the stalled share
 * first and turns to the available share only when that is absent; the two scales run in opposite
 * directions, since more stalling but less available memory is worse.
 */
#include "platform/stand_in_memory_pressure.h"

#include "platform/folders.h"
#include "platform/kernel_files.h"
#include "platform/program_output.h"
#include "platform/stand_in_output.h"

namespace platform {

namespace {

std::optional<double> stalled_share() {
    auto text = read_kernel_file(roots().proc / "pressure" / "memory");
    if (!text) return std::nullopt;
    for (auto line : split_lines(*text)) {
        auto fields = split_fields(line);
        if (fields.size() < 2 || fields[0] != "some" || !fields[1].starts_with("avg10=")) continue;
        // Skips the 6 characters of "avg10="; a number that does not parse leaves the share
        // absent, so the available share decides.
        return parse_double(fields[1].substr(6));
    }
    return std::nullopt;
}

std::optional<double> available_share() {
    auto meminfo = read_meminfo();
    auto total = meminfo.find("MemTotal");
    auto available = meminfo.find("MemAvailable");
    if (total == meminfo.end() || available == meminfo.end() || total->second == 0) return std::nullopt;
    return 100.0 * static_cast<double>(available->second) / static_cast<double>(total->second);
}

}  // namespace

RunResult memory_pressure_level() {
    const char* level = nullptr;
    if (auto stalled = stalled_share()) {
        // A boundary value belongs to the worse level: exactly 10 is "warn", exactly 30
        // "critical".
        level = *stalled < 10 ? "normal" : *stalled < 30 ? "warn" : "critical";
    } else if (auto available = available_share()) {
        level = *available > 20 ? "normal" : *available > 10 ? "warn" : "critical";
    } else {
        return RunResult{};
    }
    return stand_in_output(std::string("System-wide memory pressure level: ") + level + "\n");
}

}  // namespace platform
