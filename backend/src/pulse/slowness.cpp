/*
 * Answers why the machine is slow by testing one live reading and the free disk space against
 * fixed limits. why_is_my_mac_slow() collects both inputs, parse_available_blocks() reads the disk
 * figure from the text of df, and diagnose() turns them into reasons, suggestions and a paragraph.
 * The checks are independent, so several can fire at once. The paragraph comes last because it
 * joins what they added.
 */
#include "pulse/slowness.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/process.h"
#include "platform/program_output.h"
#include "platform/text.h"
#include "pulse/live_reading.h"

namespace pulse {

std::optional<std::uint64_t> parse_available_blocks(std::string_view df_output) {
    auto lines = platform::split_lines(df_output);
    // The first line is df's header; the figures stand on the second.
    if (lines.size() < 2) return std::nullopt;
    // Fields 0 to 3 are name, size, used and available, so "/dev/disk1 976000000 900000000
    // 52428800" yields 52428800 blocks, or 50 GB.
    auto fields = platform::split_fields(lines[1]);
    if (fields.size() < 4) return std::nullopt;
    // A figure that does not parse says nothing about the disk; reading it as 0 would
    // report a full disk that may be empty.
    return platform::parse_unsigned(fields[3]);
}

WhySlowAnswer diagnose(const SystemPulse& r, std::optional<std::uint64_t> available_blocks) {
    WhySlowAnswer a;
    // Points into the reading and is null when no process was listed; the list arrives heaviest
    // first.
    const ProcessCpu* top = r.top_cpu_processes.empty() ? nullptr : &r.top_cpu_processes.front();
    if (r.cpu_usage_percent > 70) {
        a.is_slow = true;
        if (top) {
            a.reasons.push_back(fmt::format("{} is using {}% of your processor", platform::quoted_name(top->name),
                                            platform::fixed(top->cpu_percent, 0)));
            // This tests the one process, not the total: at 75 % overall with a top process at 80
            // %, the reason is given without a suggestion.
            if (top->cpu_percent > 90)
                a.suggestions.push_back(fmt::format("Consider closing {} — it's consuming almost all processing power",
                                                    platform::quoted_name(top->name)));
        } else {
            a.reasons.push_back("Multiple apps are competing for processor time");
        }
    }
    if (r.memory_pressure_percent > 80) {
        a.is_slow = true;
        a.reasons.push_back(fmt::format("Memory is {}% full — your Mac is swapping to disk",
                                        platform::fixed(r.memory_pressure_percent, 0)));
        a.suggestions.push_back("Close some browser tabs or apps you're not using");
    }
    if (r.cpu_temperature_celsius && *r.cpu_temperature_celsius > 85) {
        a.is_slow = true;
        a.reasons.push_back(fmt::format("CPU temperature is {}°C — your Mac is throttling to cool down",
                                        platform::fixed(*r.cpu_temperature_celsius, 0)));
        a.suggestions.push_back("Give it a minute to cool, or close heavy apps like video editors");
    }
    // 5242880 blocks of 1 KB are 5 GB. The division below drops the fraction, so 5242879 blocks
    // read as "4 GB". A figure of 0 fires the check, an absent one skips it.
    if (available_blocks && *available_blocks < 5242880) {
        a.is_slow = true;
        a.reasons.push_back(fmt::format("Only {} GB free — macOS needs breathing room for virtual memory",
                                        *available_blocks / 1048576));
        a.suggestions.push_back("Clean safe caches using Veltrane's Repair button");
    }
    // 604800 seconds are seven days; 691200 give "8 days". Uptime does not set is_slow, so on its
    // own it fills the lists but leaves the paragraph for a machine that is not slow.
    if (r.uptime_seconds > 604800) {
        a.reasons.push_back(
            fmt::format("Your Mac hasn't restarted in {} days — accumulated memory leaks can slow things down",
                        r.uptime_seconds / 86400));
        a.suggestions.push_back("A restart can clear out accumulated memory issues");
    }

    // Whatever sets is_slow also adds a reason, so the joined reasons are not empty here.
    // Suggestions can be, when the processor check alone fired.
    if (a.is_slow) {
        a.plain_english =
            fmt::format("Here's what's happening: {}. What I'd suggest: {}", fmt::join(a.reasons, ". Also, "),
                        a.suggestions.empty() ? std::string("Give it a moment — it should settle down on its own.")
                                              : fmt::format("{}", fmt::join(a.suggestions, ". ")));
    } else {
        a.plain_english =
            "Your computer isn't actually slow right now. CPU, memory, and temperature all look normal. If it feels "
            "sluggish, try restarting — sometimes small memory leaks accumulate.";
    }
    return a;
}

WhySlowAnswer why_is_my_mac_slow() {
    SystemPulse reading = get_pulse_macos();
    auto df = platform::run("df", {"-k", "/"});
    // If df could not be started, the other four checks still give an answer.
    return diagnose(reading, df.started ? parse_available_blocks(df.output) : std::nullopt);
}

}  // namespace pulse
