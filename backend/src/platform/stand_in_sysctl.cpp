/*
 * Answers two macOS sysctl queries by reading /proc afresh on each call and printing one line in
 * the macOS form, or returns a default RunResult when the figure cannot be had.
 */
#include "platform/stand_in_sysctl.h"

#include <fmt/format.h>

#include <ctime>

#include "platform/folders.h"
#include "platform/kernel_files.h"
#include "platform/program_output.h"
#include "platform/stand_in_output.h"

namespace platform {

RunResult sysctl_memsize() {
    auto meminfo = read_meminfo();
    auto total = meminfo.find("MemTotal");
    if (total == meminfo.end() || total->second == 0) return RunResult{};
    // /proc/meminfo counts in KiB, so a MemTotal of 2048 prints as 2097152.
    return stand_in_output(fmt::format("{}\n", total->second * 1024));
}

RunResult sysctl_boottime() {
    auto text = read_kernel_file(roots().proc / "stat");
    if (!text) return RunResult{};
    for (auto line : split_lines(*text)) {
        auto fields = split_fields(line);
        if (fields.size() < 2 || fields[0] != "btime") continue;
        auto boot = parse_unsigned(fields[1]);
        // An unparsable btime ends the search with the same result as a missing one.
        if (!boot) break;
        // The date after the braces is the local time, as ctime writes it.
        std::time_t t = static_cast<std::time_t>(*boot);
        std::tm tm{};
        char date[64] = "";
        // If the conversion fails, date stays empty and the seconds are still printed.
        if (localtime_r(&t, &tm)) std::strftime(date, sizeof date, "%a %b %e %H:%M:%S %Y", &tm);
        return stand_in_output(fmt::format("{{ sec = {}, usec = 0 }} {}\n", *boot, date));
    }
    return RunResult{};
}

}  // namespace platform
