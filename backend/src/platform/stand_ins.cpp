/*
 * Maps a macOS command line to a function that produces its output on Linux. The lookup compares
 * the program name and, except for sudo, the whole argument list in order. It runs nothing itself:
 * files are read and pauses slept through only when the caller invokes the returned function.
 */
#include "platform/stand_ins.h"

#include <unistd.h>

#include <thread>

#include "platform/stand_in_iostat.h"
#include "platform/stand_in_memory_pressure.h"
#include "platform/stand_in_power.h"
#include "platform/stand_in_ps.h"
#include "platform/stand_in_ps_cpu.h"
#include "platform/stand_in_ps_rss.h"
#include "platform/stand_in_sensors.h"
#include "platform/stand_in_sysctl.h"
#include "platform/stand_in_top.h"
#include "platform/stand_in_vm_stat.h"

namespace platform {

namespace {

// The duration is captured by value because the returned function runs after this call has ended.
// It blocks the calling thread for that long.
std::function<void()> sleep_for(std::chrono::milliseconds d) {
    return [d] { std::this_thread::sleep_for(d); };
}

using Args = std::vector<std::string>;

}  // namespace

std::optional<StandIn> find_stand_in(const std::string& program, const std::vector<std::string>& args) {
    // Linux ps prints short names where macOS prints each executable's full path.
    if (program == "ps" && args == std::vector<std::string>{"-axo", "comm"}) return StandIn(ps_command_paths);

    // Nothing is ever run with administrator rights.
    if (program == "sudo") return StandIn([] { return RunResult{}; });
    // The live reading's programs, from /proc and /sys. The sampling intervals are short
    // so that the reading adds little to the one second iostat waits.
    if (program == "top" && args == Args{"-l", "1", "-n", "0", "-stats", "cpu"})
        return StandIn([] { return top_cpu_usage(sleep_for(std::chrono::milliseconds(100))); });
    if (program == "sysctl" && args == Args{"-n", "hw.memsize"}) return StandIn(sysctl_memsize);
    if (program == "sysctl" && args == Args{"-n", "kern.boottime"}) return StandIn(sysctl_boottime);
    if (program == "vm_stat" && args.empty())
        return StandIn([] { return vm_stat_pages(static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE))); });
    // The pause and the 1.0 give the same interval, in seconds, so they must change together.
    if (program == "iostat" && args == Args{"-d", "-c", "2", "-w", "1"})
        return StandIn([] { return iostat_disk_reports(sleep_for(std::chrono::seconds(1)), 1.0); });
    // The same pairing holds here: 200 milliseconds and 0.2 seconds.
    if (program == "ps" && args == Args{"-axo", "pid,%cpu,comm", "-r"})
        return StandIn([] { return ps_cpu_shares(sleep_for(std::chrono::milliseconds(200)), 0.2); });
    // The memory inspector's programs.
    if (program == "ps" && args == Args{"-axo", "pid,rss,comm"}) return StandIn(ps_resident_sizes);
    if (program == "memory_pressure" && args.empty()) return StandIn(memory_pressure_level);
    // Only the two sensor tools are answered for which; a query for another program falls through
    // to nullopt.
    if (program == "which" && args == Args{"osx-cpu-temp"}) return StandIn(which_cpu_temperature_tool);
    if (program == "osx-cpu-temp" && args.empty()) return StandIn(cpu_temperature);
    if (program == "which" && args == Args{"istats"}) return StandIn(which_fan_tool);
    if (program == "istats" && args == Args{"fan", "speed"}) return StandIn(fan_speeds);
    if (program == "system_profiler" && args == Args{"SPPowerDataType", "-json"}) return StandIn(system_profiler_power);
    if (program == "pmset" && args == Args{"-g", "batt"}) return StandIn(pmset_battery);
    // Reordered or extra arguments end here too: "ps -axo comm -r" has three arguments, so it
    // matches none of the ps cases.
    return std::nullopt;
}

}  // namespace platform
