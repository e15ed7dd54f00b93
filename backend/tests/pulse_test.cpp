/*
 * Tests the system reading from the bottom up: first the parsers that turn program output into
 * numbers, then the limits that turn numbers into states and sentences, then a whole reading. For
 * whole readings a CannedRunner stands in for the real programs, so the tests decide what each
 * command prints and can check which commands were run and in what order. The slowness tests feed
 * hand-built readings to the diagnosis, and the last one goes through the request handler. Most
 * cases sit on or right beside a limit, so moving a limit or turning a strict comparison into an
 * inclusive one should fail here.
 */
#include <gtest/gtest.h>

#include <limits>

#include "lib/commands.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/text.h"
#include "pulse/live_reading.h"
#include "pulse/readers.h"
#include "pulse/slowness.h"
#include "pulse/summary.h"
#include "test_support.h"

using namespace testing_support;
using pulse::ProcessCpu;

namespace {

// These strings are both the keys of the canned answers and the entries expected in the runner's
// call list. They must match the commands that the reading runs character for character, or the
// answer is not found.
const char* kTop = "top -l 1 -n 0 -stats cpu";
const char* kWhichTemp = "which osx-cpu-temp";
const char* kTempTool = "osx-cpu-temp";
const char* kPowermetrics = "sudo -n powermetrics --samplers smc -i 1 -n 1";
const char* kMemsize = "sysctl -n hw.memsize";
const char* kVmStat = "vm_stat";
const char* kIostat = "iostat -d -c 2 -w 1";
const char* kPs = "ps -axo pid,%cpu,comm -r";
const char* kWhichFan = "which istats";
const char* kFanTool = "istats fan speed";
const char* kBoot = "sysctl -n kern.boottime";

constexpr std::uint64_t kNow = 1700086400;  // a day after the boot time below

// The runner comes in by reference so that the caller can look at r.calls afterwards. Both guards
// are still alive while get_pulse_macos runs, which makes the commands and the time predictable.
pulse::SystemPulse reading_with(CannedRunner& r) {
    platform::ScopedRunner scoped(r);
    platform::ScopedClock clock{platform::TimePoint(std::chrono::seconds(kNow))};
    return pulse::get_pulse_macos();
}

}  // namespace

TEST(PulseReaders, Filters) {
    // Digits and dots are kept from the whole text and joined: 4, 5.6, 1 and 3 become 45.613. The
    // letter e is dropped too, so an exponent is not understood.
    EXPECT_EQ(pulse::number_filter("CPU die: 4a5.6°C, -1e3"), "45.613");
    // A minus sign just before the number is its sign; elsewhere it is dropped.
    EXPECT_EQ(pulse::number_filter("-5.0°C"), "-5.0");
    EXPECT_EQ(pulse::number_filter("CPU die temperature: -12.50 C"), "-12.50");
    // A space parts the minus from the digit, so it counts as punctuation and not as a sign.
    EXPECT_EQ(pulse::number_filter("a - 5"), "5");
    // Dots go as well, so the 1 of "Fan 1" and 8.00 run together to 1800. The Arabic-Indic three
    // at the end is left out: only ASCII digits count.
    EXPECT_EQ(pulse::digit_filter("Fan 1 speed: 8.00 RPM ٣"), "1800");
}

TEST(PulseReaders, VmStatValues) {
    // The value is what stands between the first and the second colon, without blanks and closing
    // dots; a leading plus is accepted. Anything that is not one whole unsigned 64-bit number
    // gives 0, including a negative, two numbers side by side and a figure too large for the type.
    const std::vector<std::pair<std::string, std::uint64_t>> cases = {
        {"Pages active:                        123456.", 123456},
        {"Pages wired down: +12..", 12},
        {"Pages stored: 5: 6", 5},
        {"no colon 123", 0},
        {"Pages free:   .", 0},
        {"Pages free: 12 34.", 0},
        {"Pages free: -3.", 0},
        {"Pages free: 99999999999999999999999.", 0},
    };
    for (const auto& [line, value] : cases) EXPECT_EQ(pulse::parse_vm_stat_value(line), value) << line;
}

TEST(PulseReaders, CpuUsageFromTop) {
    // Usage is 100 minus the idle share, so 84.11 idle gives 15.89. An idle figure that cannot be
    // parsed must give 0, not 100 minus 0, or a garbled line would look like a fully busy machine.
    // The label is matched with its capitals, as the "cpu usage" row shows.
    const std::vector<std::pair<std::string, double>> cases = {
        {"Processes: 1\nCPU usage: 5.55% user, 10.33% sys, 84.11% idle\n", 100 - 84.11},
        // The first idle piece without a number ends the search with 0.
        {"CPU usage: 5% user, n/a idle\nCPU usage: 1% user, 90% idle\n", 0},
        {"CPU usage: 1.2.3% idle\n", 0},
        // A CPU line without an idle piece is passed over.
        {"CPU usage: 5% user\nCPU usage: 1% user, 90% idle\n", 10},
        {"cpu usage: 3% idle\n", 0},
        {"", 0},
    };
    for (const auto& [text, cpu] : cases) EXPECT_DOUBLE_EQ(pulse::parse_cpu_usage(text), cpu) << text;
}

TEST(PulseReaders, Temperatures) {
    // Each text goes through both parsers, because the two sources differ in form: the tool prints
    // a bare figure, while powermetrics needs its label.
    struct Case {
        std::string text;
        std::optional<double> tool, powermetrics;
    };
    // The valid range leaves out both ends: 0 and 120 are rejected, 119.9 is kept. The
    // powermetrics parser goes on to the next labelled line after a rejected one, so 0.00 followed
    // by 45.50 gives 45.5.
    const std::vector<Case> cases = {
        {"61.2°C\n", 61.2, std::nullopt},
        {"0.0°C\n", std::nullopt, std::nullopt},
        {"120\n", std::nullopt, std::nullopt},
        {"119.9\n", 119.9, std::nullopt},
        {"CPU die temperature: 0.00 C\nCPU die temperature: 45.50 C\n", std::nullopt, 45.5},
        {"CPU die temperature: 120.00 C\n", std::nullopt, std::nullopt},
        // Below zero: out of range, not read as its absolute value.
        {"-5.0°C\n", std::nullopt, std::nullopt},
        {"CPU die temperature: -5.00 C\nCPU die temperature: 45.50 C\n", std::nullopt, 45.5},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pulse::parse_temperature_tool(c.text), c.tool) << c.text;
        EXPECT_EQ(pulse::parse_powermetrics_temperature(c.text), c.powermetrics) << c.text;
    }
}

TEST(PulseReaders, MemoryPressureCountsThePageSizeVmStatStates) {
    // Active, wired and compressed pages are added up: 100 + 50 + 50 = 200 pages.
    const std::string pages = "Pages active: 100.\nPages wired down: 50.\nPages occupied by compressor: 50.\n";
    struct Case {
        std::string heading;
        std::uint64_t page;
    };
    // The page size falls back to 4096 when the heading is absent, holds no number or says 0; a
    // page size of 0 would otherwise make the pressure 0 whatever the counts are.
    const std::vector<Case> cases = {
        {"Mach Virtual Memory Statistics: (page size of 16384 bytes)\n", 16384},
        {"Mach Virtual Memory Statistics: (page size of 4096 bytes)\n", 4096},
        {"", 4096},  // the first line is a count, not the heading
        {"Mach Virtual Memory Statistics: (page size of many bytes)\n", 4096},
        {"Mach Virtual Memory Statistics: (page size of 0 bytes)\n", 4096},
    };
    // Physical memory is exactly 200 pages of 16384 bytes, so that page size gives 100 %. With
    // 4096-byte pages the same counts fill a quarter of it, 25 %.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(pulse::memory_pressure_percent(200 * 16384, c.heading + pages),
                         100.0 * static_cast<double>(c.page) / 16384)
            << c.heading;
    // A later line replaces an earlier one; more than physical memory is not clamped.
    EXPECT_DOUBLE_EQ(pulse::memory_pressure_percent(4096, "Pages active: 1.\nPages active: 3.\n"), 300.0);
    // A memory size of 0 has to give 0 here, since dividing by it would yield infinity.
    EXPECT_DOUBLE_EQ(pulse::memory_pressure_percent(0, pages), 0.0);
}

TEST(PulseReaders, DiskRate) {
    // The rate is the third column of the last line, in MB/s, times 1048576: 0.29 gives 304087.04,
    // cut to 304087. The 1.50 above it is the first iostat sample, an average since boot, and is
    // ignored. A missing, negative or non-numeric figure gives 0, and one beyond 64 bits stops at
    // the largest value, because converting such a double to an integer is undefined in C++.
    const std::vector<std::pair<std::string, std::uint64_t>> cases = {
        {"              disk0\n    KB/t  tps  MB/s\n   25.02   12  1.50\n   10.00    3  0.29\n", 304087},
        {"   10.00    3\n", 0},
        {"   10.00    3  fast\n", 0},
        {"   10.00    3  -0.5\n", 0},
        {"   10.00    3  1e300\n", std::numeric_limits<std::uint64_t>::max()},
        {"   10.00    3  0.29\n\n", 0},  // the last line is empty
        {"", 0},
    };
    for (const auto& [text, rate] : cases) EXPECT_EQ(pulse::parse_disk_rate(text), rate) << text;
}

TEST(PulseReaders, BusyProcesses) {
    auto names = [](const std::vector<ProcessCpu>& list) {
        std::vector<std::string> out;
        for (const auto& p : list) out.push_back(p.name);
        return out;
    };
    // The padded bluetoothd row; a name with spaces; exactly 1.0 left out; a bad id is 0.
    auto first = pulse::parse_busy_processes(
        "  PID  %CPU COMM\n"
        "  339    5.3   /usr/sbin/bluetoothd  \n"
        "  412  12.0 /Applications/Google Chrome.app/Contents/MacOS/Google Chrome Helper (Renderer)\n"
        "  500   1.0 /usr/bin/quiet\n"
        "  x7    2.5 plain\n"
        "  600   3.0\n");
    // Five rows follow the heading. The one at exactly 1.0 and the one without a command drop out,
    // which leaves three.
    ASSERT_EQ(first.size(), 3u);
    // The row at 12.0 comes first although it stands second in the text, so the parser sorts by
    // share itself. Only the part after the last slash is the name, and spaces inside it stay.
    EXPECT_EQ(first[0].name, "Google Chrome Helper (Renderer)");
    EXPECT_EQ(first[0].pid, 412u);
    EXPECT_EQ(first[1].name, "bluetoothd");
    EXPECT_EQ(first[1].pid, 339u);
    EXPECT_DOUBLE_EQ(first[1].cpu_percent, 5.3);
    EXPECT_EQ(first[2].name, "plain");
    // An unreadable id does not cost the row its place; the share and the name are still useful.
    EXPECT_EQ(first[2].pid, 0u);

    // Seven rows above 1 %: the five largest stay, equal shares in ps order; rows past the
    // eighth are never read.
    auto second = pulse::parse_busy_processes(
        "PID %CPU COMM\n1 2.0 /a\n2 9.0 /b\n3 4.0 /c\n4 9.0 /d\n5 3.0 /e\n6 150.5 /f\n7 1.5 /g\n8 0.0 /h\n9 99.0 /late\n");
    // The shares behind these names are 150.5, 9.0, 9.0, 4.0 and 3.0, so a (2.0) and g (1.5) fall
    // off the end. The row "late" with 99.0 would come second if the ninth row were read.
    EXPECT_EQ(names(second), (std::vector<std::string>{"f", "b", "d", "c", "e"}));
    EXPECT_TRUE(pulse::parse_busy_processes("").empty());
}

TEST(PulseReaders, FanSpeedIsTheNumberBeforeTheUnit) {
    // The number must be followed by RPM, in capitals or not, with or without a space. A line
    // whose speed is 0, negative or too high is passed over and the next one is tried: 12000 is
    // refused, 9999 is taken. Without a usable line there is no speed at all, which is not the
    // same as a speed of 0.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"Fan 0 speed: 2157 RPM\n", 2157},
        // The fan's own number is not part of the speed (the digit filter would read 1800).
        {"Fan 1 speed: 800 RPM\n", 800},
        {"Fan 1 speed: 1200 RPM\n", 1200},
        {"Total fans in system: 2\nFan 0 speed: 0 RPM\nFan 1 speed: 1500rpm\n", 1500},
        {"Fan 0 speed: 12000 RPM\nFan 1 speed: 9999 RPM\n", 9999},
        {"Fan 0 speed: RPM\n", std::nullopt},
        {"Fan 0 speed: 1500\n", std::nullopt},
        // A speed below zero is out of range, not read as its absolute value.
        {"Fan 0 speed: -5 RPM\n", std::nullopt},
        {"Fan 0 speed: -5 RPM\nFan 1 speed: 1500 RPM\n", 1500},
        {"", std::nullopt},
    };
    for (const auto& [text, rpm] : cases) EXPECT_EQ(pulse::parse_fan_speed(text), rpm) << text;
}

TEST(PulseReaders, BootTime) {
    // The number after the first "sec = " is taken and the readable date behind it is ignored. A 0
    // counts as parsed here; it is the reading that later turns it into no uptime.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"{ sec = 1700000000, usec = 123456 } Tue Nov 14 22:13:20 2023\n", 1700000000},
        {"{ sec = +17, usec = 0 }", 17},
        {"{ sec = 0, usec = 0 }", 0},
        {"{ usec = 5, sec = 6 }", 5},  // the first "sec = " is the one inside "usec = "
        {"{ sec = soon }", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, boot] : cases) EXPECT_EQ(pulse::parse_boot_time(text), boot) << text;
}

TEST(PulseStates, Boundaries) {
    struct Case {
        double cpu, memory;
        const char* state;
    };
    // A limit belongs to the higher state: CPU at 10 is no longer Idle, 30 is Working, 60 is Heavy
    // and 85 is Maxed. Memory can raise the state too: with CPU at 5, memory at 50 gives Light and
    // 75 gives Working. It does not reach Maxed by itself, since 84.99 CPU with 99 memory stays
    // Heavy.
    for (auto c : std::vector<Case>{{9.99, 49.99, "Idle"},
                                    {5, 75, "Working"},
                                    {10, 10, "Light"},
                                    {5, 50, "Light"},
                                    {29.9, 69.9, "Light"},
                                    {30, 10, "Working"},
                                    {60, 10, "Heavy"},
                                    {84.99, 99, "Heavy"},
                                    {85, 0, "Maxed"}})
        EXPECT_EQ(pulse::overall_state(c.cpu, c.memory), c.state) << c.cpu << " " << c.memory;
    struct Thermal {
        std::optional<double> t;
        const char* state;
    };
    // The lower limits are inclusive here as well: 50 is Warm, 70 is Hot and 90 is Critical. A
    // missing temperature has a state of its own and does not count as Cool.
    for (auto c : std::vector<Thermal>{
             {std::nullopt, "Unknown"}, {49.9, "Cool"}, {50, "Warm"}, {70, "Hot"}, {89.9, "Hot"}, {90, "Critical"}})
        EXPECT_EQ(pulse::thermal_state(c.t), c.state) << c.t.value_or(-1);
}

TEST(PulseSummary, Sentences) {
    const std::vector<ProcessCpu> none;
    auto top = [](double share) { return std::vector<ProcessCpu>{{"Xcode", share, 7}}; };
    // The process's name stands quoted in the sentences (platform::quoted_name).
    const std::string xcode = platform::quoted_name("Xcode");
    struct Case {
        double cpu, memory;
        std::optional<double> t;
        std::vector<ProcessCpu> list;
        std::string text;
    };
    // The text is built in a fixed order: activity, then memory, then temperature. The activity
    // sentence goes by CPU alone, so 2 % CPU with 85.5 % memory still reads as resting. The extra
    // sentences begin above their limits, not at them: at 70 there is none, at 85 the mild one, at
    // 85.5 the strong one. Shares are printed without decimals and an exact half goes to the even
    // neighbour: 38.5 becomes 38, while 85.5 becomes 86.
    const std::vector<Case> cases = {
        {2, 10, std::nullopt, none, "Your computer is basically resting right now."},
        {10, 10, std::nullopt, none, "Light activity — everything is running smoothly."},
        {45, 10, std::nullopt, top(38.4),
         "Moderate activity. " + xcode + " is using most of the processing power (38%)."},
        {45, 10, std::nullopt, top(38.6),
         "Moderate activity. " + xcode + " is using most of the processing power (39%)."},
        {45, 10, std::nullopt, top(38.5),
         "Moderate activity. " + xcode + " is using most of the processing power (38%)."},
        {45, 10, std::nullopt, none, "Moderate activity across multiple apps."},
        {60, 10, std::nullopt, top(250),
         "Your computer is working hard. " + xcode + " is demanding a lot of attention (250% CPU)."},
        {84.9, 10, std::nullopt, none, "Your computer is working hard."},
        {92, 10, std::nullopt, top(80),
         "Your computer is at maximum capacity right now. " + xcode + " is the main reason."},
        {92, 10, std::nullopt, none, "Your computer is at maximum capacity right now."},
        {2, 85.5, 85.5, none,
         "Your computer is basically resting right now. Memory is very tight — your Mac may start using disk as "
         "overflow, which slows everything down. CPU temperature is high (86°C) — the fan should be running to cool "
         "things down."},
        {2, 85, 85, none,
         "Your computer is basically resting right now. Memory usage is elevated but manageable. Temperature is warm "
         "(85°C) but within normal range."},
        {2, 70, 70, none, "Your computer is basically resting right now."},
    };
    for (const auto& c : cases) EXPECT_EQ(pulse::summary(c.cpu, c.memory, c.t, c.list), c.text) << c.cpu;
}

TEST(PulseReading, RunsEveryProgramInOrderAndReadsIt) {
    CannedRunner r;
    // Usage becomes 100 - 40 = 60, which is exactly where Heavy begins.
    r.answer(kTop, "CPU usage: 50.00% user, 10.00% sys, 40.00% idle\n");
    r.answer(kWhichTemp, "/usr/local/bin/osx-cpu-temp\n");
    r.answer(kTempTool, "0.0°C\n");  // rejected: the second source is asked
    r.answer(kPowermetrics, "CPU die temperature: 72.40 C\n");
    r.answer(kMemsize, "16384000\n");
    // 250 pages of 16384 bytes are 4096000 bytes, a quarter of the 16384000 stated above, hence
    // the 25 % expected below.
    r.answer(kVmStat, "Mach Virtual Memory Statistics: (page size of 16384 bytes)\nPages active: 250.\n");
    r.answer(kIostat, "   25.02   12  1.50\n   10.00    3  0.29\n");
    r.answer(kPs, "  PID  %CPU COMM\n  339  45.0 /usr/sbin/bluetoothd\n");
    r.answer(kWhichFan, "/usr/local/bin/istats\n");
    r.answer(kFanTool, "Fan 0 speed: 2157 RPM\n");
    r.answer(kBoot, "{ sec = 1700000000, usec = 123456 } Tue Nov 14 22:13:20 2023\n");
    auto p = reading_with(r);
    // The whole list is compared, so an added, missing or moved command fails. Two of the orders
    // carry meaning: a `which` comes before its tool, and the memory size before vm_stat.
    EXPECT_EQ(r.calls, (std::vector<std::string>{kTop, kWhichTemp, kTempTool, kPowermetrics, kMemsize, kVmStat, kIostat,
                                                 kPs, kWhichFan, kFanTool, kBoot}));
    EXPECT_DOUBLE_EQ(p.cpu_usage_percent, 60);
    EXPECT_EQ(p.cpu_temperature_celsius, 72.4);
    EXPECT_DOUBLE_EQ(p.memory_pressure_percent, 25);
    EXPECT_EQ(p.disk_read_bytes_sec, 304087u);
    // Half of the read figure, rounded down: 304087 / 2 = 152043. iostat prints one combined rate
    // and does not split it into reads and writes.
    EXPECT_EQ(p.disk_write_bytes_sec, 152043u);
    ASSERT_EQ(p.top_cpu_processes.size(), 1u);
    EXPECT_EQ(p.fan_speed_rpm, 2157u);
    // The clock minus the boot time: 1700086400 - 1700000000.
    EXPECT_EQ(p.uptime_seconds, 86400u);
    // 72.4 is Hot as a state, but the sentence below calls it warm: thermal_state turns Hot at 70,
    // while the summary keeps its stronger wording for values above 85.
    EXPECT_EQ(p.thermal_state, "Hot");
    EXPECT_EQ(p.overall_state, "Heavy");
    EXPECT_EQ(p.plain_english, "Your computer is working hard. " + platform::quoted_name("bluetoothd") +
                                   " is demanding a lot of attention (45% CPU). Temperature is warm (72°C) but within "
                                   "normal range.");
    EXPECT_EQ(p.timestamp, kNow);
    // Compared as text to fix the field order and the number format: a whole double keeps its
    // decimal, as in 60.0. The sentence is spliced in raw, so it may hold nothing that JSON has to
    // escape.
    EXPECT_EQ(platform::dump(platform::Json(p)),
              R"({"cpu_usage_percent":60.0,"cpu_temperature_celsius":72.4,"memory_pressure_percent":25.0,)"
              R"("disk_read_bytes_sec":304087,"disk_write_bytes_sec":152043,"top_cpu_processes":)"
              R"([{"name":"bluetoothd","cpu_percent":45.0,"pid":339}],"fan_speed_rpm":2157,"uptime_seconds":86400,)"
              R"("thermal_state":"Hot","overall_state":"Heavy","plain_english":")" +
                  p.plain_english + R"(","timestamp":1700086400})");
}

TEST(PulseReading, SkipsWhatItNeedNotRunAndKeepsDefaults) {
    {
        // Nothing can be started: both optional tools are left alone, vm_stat is never run.
        CannedRunner r;
        auto p = reading_with(r);
        // powermetrics is still tried, as it does not depend on the missing tool. vm_stat is
        // absent because its counts mean nothing without the memory size.
        EXPECT_EQ(r.calls, (std::vector<std::string>{kTop, kWhichTemp, kPowermetrics, kMemsize, kIostat, kPs, kWhichFan,
                                                     kBoot}));
        EXPECT_EQ(p.cpu_usage_percent, 0);
        EXPECT_FALSE(p.cpu_temperature_celsius);
        EXPECT_EQ(p.memory_pressure_percent, 0);
        EXPECT_EQ(p.disk_read_bytes_sec, 0u);
        EXPECT_TRUE(p.top_cpu_processes.empty());
        EXPECT_FALSE(p.fan_speed_rpm);
        EXPECT_EQ(p.uptime_seconds, 0u);
        EXPECT_EQ(p.thermal_state, "Unknown");
        EXPECT_EQ(p.overall_state, "Idle");
        EXPECT_EQ(p.plain_english, "Your computer is basically resting right now.");
        auto json = platform::Json(p);
        EXPECT_TRUE(json["cpu_temperature_celsius"].is_null());
        EXPECT_TRUE(json["fan_speed_rpm"].is_null());
    }
    {
        // `which` exits 1: the tools are not run. An empty memory size skips vm_stat; a
        // boot time of 0 gives no uptime, and one after now gives 0.
        CannedRunner r;
        r.answer(kWhichTemp, "", 1);
        r.answer(kWhichFan, "", 1);
        // Both canned answers are valid figures on purpose: if a tool were run after all, its
        // value would show up in the reading as well as in the call list.
        r.answer(kTempTool, "50\n");
        r.answer(kFanTool, "Fan 0 speed: 2157 RPM\n");
        r.answer(kMemsize, "\n");
        r.answer(kBoot, "{ sec = 0, usec = 0 }\n");
        auto p = reading_with(r);
        for (const auto& call : r.calls) {
            EXPECT_NE(call, kTempTool);
            EXPECT_NE(call, kFanTool);
            EXPECT_NE(call, kVmStat);
        }
        EXPECT_FALSE(p.cpu_temperature_celsius);
        EXPECT_FALSE(p.fan_speed_rpm);
        EXPECT_EQ(p.uptime_seconds, 0u);
        // This boot time lies 99913600 seconds after kNow. A plain unsigned subtraction would wrap
        // round to a huge uptime instead of giving 0.
        r.answer(kBoot, "{ sec = 1800000000, usec = 0 }\n");
        EXPECT_EQ(reading_with(r).uptime_seconds, 0u);
    }
}

TEST(Slowness, DiskFigure) {
    // The figure is the fourth field of the line below the heading. No value and 0 must stay
    // apart: 0 means a full disk and is reported as a reason, while no value means the check is
    // left out.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/disk1 100 40 5242879 1% /\n", 5242879},
        {"Filesystem 1K-blocks Used Available\n/dev/vda1 100 40 +60\n", 60},
        // A fourth field that is not a number says nothing: the check is skipped.
        {"Filesystem 1K-blocks Used Available\n/dev/vda1 100 40 lots\n", std::nullopt},
        {"Filesystem 1K-blocks Used Available\n/dev/vda1 100 40\n", std::nullopt},
        {"Filesystem 1K-blocks Used Available\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, blocks] : cases) EXPECT_EQ(pulse::parse_available_blocks(text), blocks) << text;
}

TEST(Slowness, Checks) {
    // Expected for any reading judged not slow, even when a reason is listed; the row with 10 days
    // of uptime is such a case.
    const std::string kQuiet =
        "Your computer isn't actually slow right now. CPU, memory, and temperature all look normal. If it feels "
        "sluggish, try restarting — sometimes small memory leaks accumulate.";
    // Fills in only the fields that these cases vary. The uptime defaults to 0 so that the restart
    // hint stays out unless a case asks for it.
    auto reading = [](double cpu, double memory, std::optional<double> t, std::vector<ProcessCpu> top,
                      std::uint64_t uptime = 0) {
        pulse::SystemPulse p;
        p.cpu_usage_percent = cpu;
        p.memory_pressure_percent = memory;
        p.cpu_temperature_celsius = t;
        p.top_cpu_processes = std::move(top);
        p.uptime_seconds = uptime;
        return p;
    };
    const std::vector<ProcessCpu> none;
    auto top = [](double share) { return std::vector<ProcessCpu>{{"ffmpeg", share, 9}}; };
    const std::string ffmpeg = platform::quoted_name("ffmpeg");
    struct Case {
        pulse::SystemPulse r;
        std::optional<std::uint64_t> blocks;
        bool slow;
        // In the paragraph the reasons are joined by ". Also, " and the suggestions by ". ". With
        // no suggestion, the advice to give it a moment takes their place.
        std::vector<std::string> reasons, suggestions;
        std::string text;  // empty: the not-slow paragraph
    };
    // The limits are strict: CPU 70, memory 80, 85 °C and 5242880 free blocks together give no
    // reason. Those blocks are 1 KiB each, so the disk limit is 5 GiB; one block fewer is 4.99 GiB
    // and is shown cut down, as 4 GB. Closing the top process is suggested at 95 % but not at 90
    // %. Uptime counts from above 604800 seconds, which is 7 days, and is shown in whole days: 14
    // days and one second reads as 14. By itself, 10 days of uptime does not make the computer
    // slow.
    const std::vector<Case> cases = {
        {reading(75, 0, std::nullopt, top(95)),
         std::nullopt,
         true,
         {ffmpeg + " is using 95% of your processor"},
         {"Consider closing " + ffmpeg + " — it's consuming almost all processing power"},
         "Here's what's happening: " + ffmpeg + " is using 95% of your processor. What I'd suggest: Consider closing " +
             ffmpeg + " — it's consuming almost all processing power"},
        {reading(75, 0, std::nullopt, top(85)),
         std::nullopt,
         true,
         {ffmpeg + " is using 85% of your processor"},
         {},
         "Here's what's happening: " + ffmpeg +
             " is using 85% of your processor. What I'd suggest: Give it a moment — it should settle down on its own."},
        {reading(75, 0, std::nullopt, none),
         std::nullopt,
         true,
         {"Multiple apps are competing for processor time"},
         {},
         "Here's what's happening: Multiple apps are competing for processor time. What I'd suggest: Give it a moment "
         "— it should settle down on its own."},
        {reading(70, 80, 85, top(99)), 5242880, false, {}, {}, ""},
        {reading(80, 81.5, std::nullopt, top(90)),
         std::nullopt,
         true,
         {ffmpeg + " is using 90% of your processor", "Memory is 82% full — your Mac is swapping to disk"},
         {"Close some browser tabs or apps you're not using"},
         "Here's what's happening: " + ffmpeg +
             " is using 90% of your processor. Also, Memory is 82% full — your Mac is swapping to disk. What I'd "
             "suggest: Close some browser tabs or apps you're not using"},
        {reading(0, 0, 85.5, none),
         std::nullopt,
         true,
         {"CPU temperature is 86°C — your Mac is throttling to cool down"},
         {"Give it a minute to cool, or close heavy apps like video editors"},
         "Here's what's happening: CPU temperature is 86°C — your Mac is throttling to cool down. What I'd suggest: "
         "Give it a minute to cool, or close heavy apps like video editors"},
        {reading(0, 0, std::nullopt, none),
         5242879,
         true,
         {"Only 4 GB free — macOS needs breathing room for virtual memory"},
         {"Clean safe caches using Veltrane's Repair button"},
         "Here's what's happening: Only 4 GB free — macOS needs breathing room for virtual memory. What I'd suggest: "
         "Clean safe caches using Veltrane's Repair button"},
        {reading(0, 0, std::nullopt, none, 604800), std::nullopt, false, {}, {}, ""},
        {reading(0, 0, std::nullopt, none, 10 * 86400),
         6000000,
         false,
         {"Your Mac hasn't restarted in 10 days — accumulated memory leaks can slow things down"},
         {"A restart can clear out accumulated memory issues"},
         ""},
        {reading(0, 0, std::nullopt, none, 14 * 86400 + 1),
         0,
         true,
         {"Only 0 GB free — macOS needs breathing room for virtual memory",
          "Your Mac hasn't restarted in 14 days — accumulated memory leaks can slow things down"},
         {"Clean safe caches using Veltrane's Repair button", "A restart can clear out accumulated memory issues"},
         "Here's what's happening: Only 0 GB free — macOS needs breathing room for virtual memory. Also, Your Mac "
         "hasn't restarted in 14 days — accumulated memory leaks can slow things down. What I'd suggest: Clean safe "
         "caches using Veltrane's Repair button. A restart can clear out accumulated memory issues"},
    };
    for (const auto& c : cases) {
        auto a = pulse::diagnose(c.r, c.blocks);
        EXPECT_EQ(a.is_slow, c.slow) << c.r.cpu_usage_percent;
        EXPECT_EQ(a.reasons, c.reasons);
        EXPECT_EQ(a.suggestions, c.suggestions);
        // The paragraph follows is_slow and not the reasons, so an empty text in a case stands for
        // the quiet one.
        EXPECT_EQ(a.plain_english, c.text.empty() ? kQuiet : c.text);
    }
}

TEST(Slowness, RunsOneReadingThenDf) {
    CannedRunner r;
    // Only top and df have answers; the other figures keep their defaults, and CPU is 100 - 98 =
    // 2. Nothing in the reading itself can then count as slow.
    r.answer(kTop, "CPU usage: 1% user, 1% sys, 98% idle\n");
    r.answer("df -k /", "Filesystem 1K-blocks Used Available\n/dev/vda1 100 40 unreadable\n");
    platform::ScopedRunner scoped(r);
    auto reply = lib::handle_request({"why_is_my_computer_slow"});
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(r.calls.front(), kTop);
    EXPECT_EQ(r.calls.back(), "df -k /");
    // top must be run exactly once: the diagnosis works on a single reading, and df comes after it
    // as the last command.
    EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), std::string(kTop)), 1);
    // The unreadable figure is skipped, not taken for a full disk.
    auto json = platform::Json::parse(reply.json);
    EXPECT_EQ(json["is_slow"], false);
    EXPECT_EQ(json["reasons"], platform::Json::array());
    EXPECT_EQ(json.begin().key(), "is_slow");
}
