// The stand-ins for the live reading's macOS programs, each on a small fake /proc and /sys
// tree and checked against what the program's reader then makes of its text.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <span>
#include <thread>

#include "battery/battery_info.h"
#include "lib/commands.h"
#include "memory/memory_info.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/kernel_files.h"
#include "platform/process.h"
#include "platform/program_output.h"
#include "platform/stand_in_iostat.h"
#include "platform/stand_in_memory_pressure.h"
#include "platform/stand_in_power.h"
#include "platform/stand_in_ps_cpu.h"
#include "platform/stand_in_sensors.h"
#include "platform/stand_in_sysctl.h"
#include "platform/stand_in_top.h"
#include "platform/stand_in_vm_stat.h"
#include "platform/stand_ins.h"
#include "platform/text.h"
#include "pulse/readers.h"
#include "test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A temporary folder holding proc/ and sys/, installed as the system roots.
class FakeKernel {
public:
    // dir_ is declared before roots_, so the folder exists when the roots are made from it, and it
    // outlives them: the old roots are back before the tree is deleted.
    FakeKernel() : roots_(make_roots(dir_)) {}
    fs::path proc(const std::string& rel) const { return dir_ / "proc" / rel; }
    fs::path sys(const std::string& rel) const { return dir_ / "sys" / rel; }
    void proc_file(const std::string& rel, const std::string& text) const { write_file(proc(rel), text); }
    void sys_file(const std::string& rel, const std::string& text) const { write_file(sys(rel), text); }

private:
    // Static because it runs while the object is still being built, when roots_ does not exist
    // yet. Both folders start empty, which is how a test gets a machine without the file in
    // question.
    static platform::SystemRoots make_roots(const TempDir& d) {
        fs::create_directories(d / "proc");
        fs::create_directories(d / "sys");
        // Starts from the roots in force, so that the folders other than proc and sys stay as they
        // were.
        platform::SystemRoots r = platform::roots();
        r.proc = d / "proc";
        r.sys = d / "sys";
        return r;
    }
    TempDir dir_;
    platform::ScopedRoots roots_;
};

// A /proc/<pid>/stat line with the given CPU ticks (user, system).
std::string stat_line(int pid, const std::string& comm, std::uint64_t utime, std::uint64_t stime) {
    // The two tick counts are the 14th and 15th fields, as in the kernel's format. The name before
    // them may hold spaces and brackets, so a reader has to count from the last closing bracket.
    return std::to_string(pid) + " (" + comm + ") S 1 1 1 0 -1 4194304 10 0 0 0 " + std::to_string(utime) + " " +
           std::to_string(stime) + " 0 0 20 0 1 0 100 1000 10\n";
}

// The sampling functions take their wait between two samples as a callback. This one returns at
// once and changes nothing, so both samples show the same counters.
std::function<void()> no_pause() {
    return [] {};
}

}  // namespace

// The callback rewrites the file between the two samples, so the test sets the difference exactly
// and waits for nothing.
TEST(StandInTop, CpuLineFromTwoSamples) {
    FakeKernel k;
    k.proc_file("stat", "cpu  100 0 50 850 0 0 0 0 0 0\ncpu0 100 0 50 850 0 0 0 0 0 0\nbtime 1\n");
    auto r = platform::top_cpu_usage(
        [&] { k.proc_file("stat", "cpu  150 10 65 865 5 3 1 1 7 0\ncpu0 0 0 0 0 0 0 0 0 0 0\n"); });
    ASSERT_TRUE(r.succeeded());
    // The differences add up to 100 ticks: user 50 and nice 10 make 60, system 15 with irq 3,
    // softirq 1 and steal 1 make 20, idle 15 and iowait 5 make 20. The 7 guest ticks are left out,
    // since the kernel already counts them as user time. The zeroed cpu0 line has no effect, as
    // the line for all cores is the one used.
    EXPECT_EQ(r.output, "CPU usage: 60.00% user, 20.00% sys, 20.00% idle\n");
    EXPECT_DOUBLE_EQ(pulse::parse_cpu_usage(r.output), 80.0);

    // No tick between the samples: the figures since boot.
    k.proc_file("stat", "cpu  30 0 10 60 0 0 0 0 0 0\n");
    // 30 user and 10 system ticks of 100 give 40 %. Dividing by the difference of the samples
    // would be a division by zero here.
    EXPECT_DOUBLE_EQ(pulse::parse_cpu_usage(platform::top_cpu_usage(no_pause()).output), 40.0);

    fs::remove(k.proc("stat"));
    EXPECT_FALSE(platform::top_cpu_usage(no_pause()).started);
}

TEST(StandInSysctl, MemorySizeAndBootTime) {
    FakeKernel k;
    // Nothing is in the fake proc yet, so neither figure has a source and neither program starts.
    EXPECT_FALSE(platform::sysctl_memsize().started);
    EXPECT_FALSE(platform::sysctl_boottime().started);
    k.proc_file("meminfo", "MemTotal:       16384000 kB\nMemFree:  1 kB\n");
    k.proc_file("stat", "cpu  1 2 3 4\nintr 5\nbtime 1700000000\n");
    // 16384000 kB × 1024 = 16777216000 bytes; the kernel's kB are units of 1024.
    EXPECT_EQ(pulse::parse_memsize(platform::sysctl_memsize().output), 16777216000u);
    auto boot = platform::sysctl_boottime();
    // The text has the shape of the macOS boot time, and the seconds are the btime line of stat,
    // found after other lines. The rest of the line is left open.
    EXPECT_TRUE(boot.output.starts_with("{ sec = 1700000000, usec = 0 } ")) << boot.output;
    EXPECT_EQ(pulse::parse_boot_time(boot.output), 1700000000u);
}

TEST(StandInVmStat, PagesInTheStatedSize) {
    FakeKernel k;
    EXPECT_FALSE(platform::vm_stat_pages(16384).started);
    // SReclaimable is deliberately far too large: the expected figures come out only if
    // KReclaimable is used where the kernel gives it. Likewise the anonymous lines have to be told
    // from the plain Active and Inactive ones.
    k.proc_file("meminfo",
                "MemTotal:       16384000 kB\nMemFree:         5023552 kB\nActive:          9000000 kB\n"
                "Inactive:        2000000 kB\nActive(anon):    3000000 kB\nInactive(anon):  1096000 kB\n"
                "Active(file):    6000000 kB\nInactive(file):   904000 kB\nKReclaimable:     262144 kB\n"
                "SReclaimable:    9999999 kB\nZswap:             32768 kB\n");
    const std::uint64_t memsize = 16384000ull * 1024;
    // 4 KiB and 16 KiB are the page sizes tried: the counts differ by a factor of four, but the
    // reader multiplies by the size stated in the text, so the percentage must not move.
    for (std::uint64_t page : {4096ull, 16384ull}) {
        auto r = platform::vm_stat_pages(page);
        ASSERT_TRUE(r.succeeded());
        EXPECT_EQ(pulse::vm_stat_page_size(r.output), page);
        // Anonymous (3000000 + 1096000) + wired (16384000 − 5023552 − 9000000 − 2000000 − 262144
        // − 32768 = 65536) + compressed 32768 kB of 16384000 kB, whatever the page size.
        EXPECT_DOUBLE_EQ(pulse::memory_pressure_percent(memsize, r.output), 25.6) << r.output;
    }
    const std::string text = platform::vm_stat_pages(16384).output;  // the lines view into it
    auto lines = platform::split_lines(text);
    ASSERT_EQ(lines.size(), 4u);
    // In pages of 16 kB: 4096000 kB anonymous are 256000 pages, 65536 kB wired are 4096 and 32768
    // kB compressed are 2048.
    EXPECT_EQ(pulse::parse_vm_stat_value(lines[1]), 256000u);
    EXPECT_EQ(pulse::parse_vm_stat_value(lines[2]), 4096u);
    EXPECT_EQ(pulse::parse_vm_stat_value(lines[3]), 2048u);

    // A kernel without zswap: nothing compressed.
    k.proc_file("meminfo", "MemTotal: 1000 kB\nActive(anon): 100 kB\nInactive(anon): 300 kB\n");
    auto r = platform::vm_stat_pages(4096);
    const auto without_zswap = platform::split_lines(r.output);
    EXPECT_EQ(pulse::parse_vm_stat_value(without_zswap[3]), 0u);
    // 400 kB of anonymous memory are 100 pages of 4 KiB, and of 1000 kB that is 40 %. The lines
    // this short meminfo lacks must therefore not turn up as wired memory.
    EXPECT_DOUBLE_EQ(pulse::memory_pressure_percent(1000 * 1024, r.output), 40.0);
}

namespace {

// The real runner with its stand-ins, except that df reports a roomy disk and iostat is not
// started (its stand-in waits a second): the slowness answer then weighs memory alone.
class StandInsWithARoomyDisk : public platform::Runner {
public:
    // The default result counts as not started. Everything but iostat and df goes on to the real
    // runner unchanged, so the fake proc and sys trees still supply those figures.
    platform::RunResult run(const std::string& program, const std::vector<std::string>& args) override {
        if (program == "iostat") return {};
        if (program != "df") return system_.run(program, args);
        platform::RunResult r;
        r.started = true;
        r.exit_code = 0;
        // A fifth of the disk is used, so it gives no reason for slowness whatever the real disk
        // of the machine looks like.
        r.output =
            "Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/vda 500000000 100000000 "
            "400000000 20% /\n";
        return r;
    }

private:
    platform::SystemRunner system_;
};

}  // namespace

TEST(StandInVmStat, MemoryPressureIsWhatProgramsHoldNotTheFileCache) {
    // On an idle machine (2 % CPU, booted an hour ago) the reading follows MemTotal −
    // MemAvailable, whichever way the file cache and the programs' memory are split.
    struct Case {
        const char* what;
        std::string meminfo;
        double held_percent;  // (MemTotal − MemAvailable) ÷ MemTotal
        std::string state;
        std::vector<std::string> reasons;
    };
    // The first machine holds 1074288 of 16777216 kB, 6.4 %, although its cache fills most of the
    // rest. The second holds 15005776 kB, 89.4 %, and its sentence says 87 because the pages add
    // up to slightly less than MemTotal − MemAvailable. It has no KReclaimable line, so
    // SReclaimable has to take its place; without that the cache would count as wired and the
    // sentence would show a higher number.
    const std::vector<Case> cases = {
        {"a large file cache, little held",
         "MemTotal:       16777216 kB\nMemFree:         1535008 kB\nMemAvailable:   15702928 kB\n"
         "Active:         13893632 kB\nInactive:         786432 kB\nActive(anon):     262144 kB\n"
         "Inactive(anon):   262144 kB\nActive(file):   13631488 kB\nInactive(file):   524288 kB\n"
         "Unevictable:       16384 kB\nShmem:             65536 kB\nKReclaimable:     262144 kB\n"
         "SReclaimable:     262144 kB\nSUnreclaim:       131072 kB\nKernelStack:       16384 kB\n"
         "PageTables:        32768 kB\nZswap:                 0 kB\n",
         100.0 * (16777216 - 15702928) / 16777216,
         "Idle",
         {}},
        {"much held, little cache (a kernel before 4.20)",
         "MemTotal:       16777216 kB\nMemFree:         1335008 kB\nMemAvailable:    1771440 kB\n"
         "Active:          6553600 kB\nInactive:        8126464 kB\nActive(anon):    6291456 kB\n"
         "Inactive(anon):  7864320 kB\nActive(file):     262144 kB\nInactive(file):   262144 kB\n"
         "Unevictable:       16384 kB\nShmem:            524288 kB\nSReclaimable:     262144 kB\n"
         "SUnreclaim:       262144 kB\nKernelStack:       32768 kB\nPageTables:       131072 kB\n",
         100.0 * (16777216 - 1771440) / 16777216,
         "Working",
         {"Memory is 87% full — your Mac is swapping to disk"}},
    };
    for (const auto& c : cases) {
        FakeKernel k;
        k.proc_file("meminfo", c.meminfo);
        // 2 busy ticks of 100 and no change between the samples give 2 % since boot. Boot at
        // second 1000 and a clock at 4600 make an uptime of one hour, so neither is a reason to be
        // slow.
        k.proc_file("stat", "cpu  1 0 1 98 0 0 0 0 0 0\nbtime 1000\n");
        platform::ScopedClock clock{platform::TimePoint(std::chrono::seconds(4600))};
        StandInsWithARoomyDisk runner;
        platform::ScopedRunner scoped(runner);

        auto pulse = platform::Json::parse(lib::handle_request({"get_system_pulse"}).json);
        // Three points are allowed because the page counts leave out some of what the kernel
        // itself keeps.
        EXPECT_NEAR(pulse["memory_pressure_percent"].get<double>(), c.held_percent, 3.0) << c.what;
        EXPECT_EQ(pulse["overall_state"], c.state) << c.what;
        auto slow = platform::Json::parse(lib::handle_request({"why_is_my_computer_slow"}).json);
        // The answer is "slow" exactly when there is a reason to name.
        EXPECT_EQ(slow["is_slow"], !c.reasons.empty()) << c.what;
        EXPECT_EQ(slow["reasons"], platform::Json(c.reasons)) << c.what;
    }
}

TEST(StandInIostat, FirstWholeDiskOverTheInterval) {
    FakeKernel k;
    const std::string zeros = " 0 0 0 0 0 0 0 0 0 0 0\n";
    // The loop, zram and sda1 rows are busier than vda and stand before it, so choosing the first
    // row or the heaviest one would give wrong figures.
    auto diskstats = [&](std::uint64_t reads, std::uint64_t read_sectors, std::uint64_t writes,
                         std::uint64_t write_sectors) {
        return "   7       0 loop0 900 0 9000 0 0 0 0 0" + zeros + " 253       0 zram0 900 0 9000 0 0 0 0 0" + zeros +
               "   8       1 sda1 900 0 9000 0 0 0 0 0" + zeros + " 254       0 vda " + std::to_string(reads) + " 0 " +
               std::to_string(read_sectors) + " 0 " + std::to_string(writes) + " 0 " + std::to_string(write_sectors) +
               " 0" + zeros;
    };
    // This folder lists whole devices, so sda1 is known as a partition by being absent from it.
    // sda is listed but has no row in diskstats, so it cannot be the disk reported.
    for (auto dev : {"loop0", "zram0", "vda", "sda"}) fs::create_directories(k.sys(std::string("block/") + dev));
    // The uptime is the divisor of the first report, which covers the time since boot.
    k.proc_file("uptime", "100.00 700.00\n");
    k.proc_file("diskstats", diskstats(100, 2048, 100, 2048));
    // The callback adds 3 reads of 400 sectors in total and 2 writes of 200, and the interval is
    // given as one second, so no real waiting is needed.
    auto r = platform::iostat_disk_reports([&] { k.proc_file("diskstats", diskstats(103, 2448, 102, 2248)); }, 1.0);
    ASSERT_TRUE(r.succeeded());
    auto lines = platform::split_lines(r.output);
    ASSERT_EQ(lines.size(), 4u) << r.output;
    EXPECT_EQ(platform::split_fields(lines[0]), std::vector<std::string_view>{"vda"});
    EXPECT_EQ(platform::split_fields(lines[1]), (std::vector<std::string_view>{"KB/t", "tps", "MB/s"}));
    // Since boot: 200 transfers of 4096 sectors (2 MiB) in 100 s.
    EXPECT_EQ(platform::split_fields(lines[2]), (std::vector<std::string_view>{"10.24", "2", "0.02"}));
    // Over the second: 600 sectors = 300 KiB = 0.29 MiB.
    EXPECT_EQ(pulse::parse_disk_rate(r.output), 304087u);

    // Only loop, ram and partition devices: no disk, not started.
    fs::remove_all(k.sys("block/vda"));
    EXPECT_FALSE(platform::iostat_disk_reports(no_pause(), 1.0).started);
}

// The shares come from the CPU ticks gained between two samples, so a process that was busy long
// ago but rests now ranks last, as init does here with its 1000 old ticks.
TEST(StandInPsCpu, HeaviestNowFirst) {
    FakeKernel k;
    const long hz = sysconf(_SC_CLK_TCK);
    // With 100 ticks a second the second call passes 40: pid 42 gains 40 ticks, 0.4 s of CPU in
    // 0.2 s and so 200 %, and pid 339 gains 10, which is 50 %.
    auto write_stats = [&](std::uint64_t extra) {
        k.proc_file("1/stat", stat_line(1, "init", 500, 500));
        k.proc_file("339/stat", stat_line(339, "bluetoothd", 1000 + extra / 4, 10));
        // A name with brackets and a space of its own: cutting it at the first closing bracket
        // would shift every later field.
        k.proc_file("42/stat", stat_line(42, "Web (Content) )", 5 + extra, 5));
        k.proc_file("77/stat", stat_line(77, "kworker/0:1", 3, 0));
    };
    write_stats(0);
    k.proc_file("77/comm", "kworker/0:1\n");
    k.proc_file("self", "");  // not a process
    // Not a process either: its folder's name is not a number.
    k.proc_file("gone/stat", "");
    fs::create_symlink("/usr/sbin/bluetoothd", k.proc("339/exe"));
    // The kernel appends " (deleted)" to the link once the program's file is gone. The suffix has
    // to be cut off, or it would end up in the name.
    fs::create_symlink("/opt/Web App/bin/Web Content (deleted)", k.proc("42/exe"));
    fs::create_symlink("/sbin/init", k.proc("1/exe"));
    auto r = platform::ps_cpu_shares(
        [&] {
            // In 0.2 s: pid 42 uses two whole cores, 339 half of one; 500 starts; 77 ends.
            write_stats(static_cast<std::uint64_t>(hz) * 2 / 5);
            fs::remove_all(k.proc("77"));
            // Absent from the first sample, so its whole count is taken as gained: 4 ticks at 100
            // a second are 0.04 s of 0.2 s, or 20 %.
            k.proc_file("500/stat", stat_line(500, "new", static_cast<std::uint64_t>(hz) / 25, 0));
            k.proc_file("500/comm", "new\n");
        },
        0.2);
    ASSERT_TRUE(r.succeeded());
    auto lines = platform::split_lines(r.output);
    // The heading and four processes; pid 77 is missing from the second sample and gets no row.
    ASSERT_EQ(lines.size(), 5u) << r.output;
    EXPECT_EQ(platform::split_fields(lines[0]), (std::vector<std::string_view>{"PID", "%CPU", "COMM"}));
    EXPECT_EQ(platform::split_fields(lines[1]),
              (std::vector<std::string_view>{"42", "200.0", "/opt/Web", "App/bin/Web", "Content"}));
    EXPECT_EQ(platform::split_fields(lines[4]), (std::vector<std::string_view>{"1", "0.0", "/sbin/init"}));
    auto busy = pulse::parse_busy_processes(r.output);
    // The reader leaves out init at 0.0 %, so three of the four rows remain.
    ASSERT_EQ(busy.size(), 3u);
    EXPECT_EQ(busy[0].name, "Web Content");
    EXPECT_EQ(busy[0].pid, 42u);
    EXPECT_DOUBLE_EQ(busy[0].cpu_percent, 200.0);
    EXPECT_EQ(busy[1].name, "bluetoothd");
    EXPECT_DOUBLE_EQ(busy[1].cpu_percent, 50.0);
    EXPECT_EQ(busy[2].name, "new");
    EXPECT_DOUBLE_EQ(busy[2].cpu_percent, 20.0);
}

TEST(StandInPs, CommandPathAProcessWasStartedWith) {
    // argv[0] where it names the program that runs, else the executable, else the kernel's
    // name of the process, whole (kernel threads have nothing else); as the memory inspector
    // and the live reading read it, each through its own program.
    FakeKernel k;
    // Each process gets this folder as its root link, so paths in a command line are looked up
    // here and not on the machine running the test.
    TempDir fs_root;  // the processes' file system
    write_file(fs_root / "usr/bin/python3.11", "");
    // The link makes "python3" and the running python3.11 the same file, which is why the name the
    // process was started with can be kept.
    fs::create_symlink("python3.11", fs_root / "usr/bin/python3");
    write_file(fs_root / "usr/bin/sleep", "");
    write_file(fs_root / "opt/app/chrome", "");
    write_file(fs_root / "usr/sbin/sshd", "");
    write_file(fs_root / "work/build/tool", "");
    write_file(fs_root / "bin/two\nlines", "");
    write_file(fs_root / "usr/bin/[x]", "");
    struct Process {
        int pid;
        std::string cmdline, comm;
        std::optional<std::string> exe;  // under fs_root; absent: not readable
        std::string name;
    };
    using namespace std::string_literals;
    // The kernel's name is cut to 15 bytes, which decides the cases without a readable executable:
    // "a-very-long-pro" is the start of the file name in argv[0], so the longer name is believed,
    // whereas "title of its own" does not begin with "Web Content", so the kernel's name stands.
    // Pid 105 has overwritten its arguments with one text separated by spaces, so the name has to
    // end where the executable's does.
    const std::vector<Process> processes = {
        {101, "python3\0-q\0"s, "python3", "usr/bin/python3.11", "python3"},  // found on the search path
        {102, "/usr/bin/python3\0/home/u/job.py\0"s, "job.py", "usr/bin/python3.11", "python3"},  // a script
        {103, "mytool\0"s, "mytool", "usr/bin/sleep", "mytool"},  // a link elsewhere on the search path
        {104, "./build/tool\0"s, "renamed", "work/build/tool", "tool"},  // relative to its folder
        {105, "/opt/app/chrome --type=renderer --data=/home/u/.config/x"s, "chrome", "opt/app/chrome", "chrome"},
        {106, "sshd: root@pts/0\0\0"s, "sshd", "usr/sbin/sshd", "sshd"},
        {107, "/opt/other user/a-very-long-program-name\0"s, "a-very-long-pro", std::nullopt,
         "a-very-long-program-name"},
        {108, "/opt/other user/title of its own\0"s, "Web Content", std::nullopt, "Web Content"},
        {109, ""s, "kworker/0:1", std::nullopt, "kworker/0:1"},
        {110, ""s, "two", "bin/two\nlines", "two\nlines"},
        {111, ""s, "kworker/u32:3+flush-254:0", std::nullopt, "kworker/u32:3+flush-254:0"},
        {112, "a title/of its own\0"s, "pool/3", std::nullopt, "pool/3"},  // a name set by the program
        {113, "[x]\0"s, "[x]", "usr/bin/[x]", "[x]"},  // a program whose file name is bracketed
        // Names that would pass for others: each keeps its bytes, whole.
        {114, ""s, "nl\nx", std::nullopt, "nl\nx"},  // another user's, known by its kernel name
        {115, "/opt/u/yes\xE9lat\0"s, "yes\xE9lat", std::nullopt,
         "yes\xEF\xB7\x90"
         "E9lat"},
        {116, "/opt/u/yes\u202Egpj.exe\0"s, "yes\u202Egpj.exe", std::nullopt, "yes\u202Egpj.exe"},
        {117, " pad \0"s, " pad ", std::nullopt, " pad "},
        {118, "tab\tname\0"s, "tab\tname", std::nullopt, "tab\tname"},
    };
    for (const auto& p : processes) {
        const std::string dir = std::to_string(p.pid) + "/";
        k.proc_file(dir + "cmdline", p.cmdline);
        k.proc_file(dir + "comm", p.comm + "\n");
        // The second figure is the resident size in pages: pid 101 holds 13101, which is 52404 KB
        // with 4 KiB pages and so just above the inspector's limit. Adding the pid gives each
        // process a size of its own.
        k.proc_file(dir + "statm", "30000 " + std::to_string(13000 + p.pid) + " 100 1 0 200 0\n");
        k.proc_file(dir + "stat", stat_line(p.pid, p.comm, 0, 0));
        fs::create_symlink(fs_root.path(), k.proc(dir + "root"));
        // Relative command paths start from here: "./build/tool" is found as work/build/tool.
        fs::create_symlink(fs_root / "work", k.proc(dir + "cwd"));
        // A process without this link stands for one whose executable the user may not read, or
        // for a kernel thread, which has none.
        if (p.exe) fs::create_symlink(fs_root / *p.exe, k.proc(dir + "exe"));
    }

    auto rss = platform::run("ps", {"-axo", "pid,rss,comm"});
    ASSERT_TRUE(rss.succeeded());
    auto rss_lines = platform::split_lines(rss.output);
    // One line per process, even where a name holds a line feed: printed raw, such a name would
    // split its row and could pass for another process.
    ASSERT_EQ(rss_lines.size(), processes.size() + 1) << rss.output;
    EXPECT_EQ(platform::split_fields(rss_lines[0]), (std::vector<std::string_view>{"PID", "RSS", "COMM"}));
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    auto shares = platform::ps_cpu_shares(no_pause(), 0.2);
    ASSERT_TRUE(shares.succeeded());
    auto share_lines = platform::split_lines(shares.output);
    ASSERT_EQ(share_lines.size(), processes.size() + 1);
    // Both listings follow the order of the table here: the pids ascend, and the CPU shares are
    // all equal at 0.0.
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const auto& p = processes[i];
        // Each reader on this process's row alone (every one holds more than 50,000 KB with
        // 4 KiB pages or larger; the live reading's row as if it were busy).
        auto listed = memory::parse_top_consumers("  PID    RSS COMM\n" + std::string(rss_lines[i + 1]) + "\n");
        ASSERT_EQ(listed.size(), 1u) << rss_lines[i + 1];
        EXPECT_EQ(listed[0].pid, static_cast<std::uint32_t>(p.pid));
        EXPECT_EQ(listed[0].name, p.name) << p.pid;
        EXPECT_EQ(listed[0].memory_bytes, (13000u + static_cast<std::uint64_t>(p.pid)) * page) << p.pid;
        std::string row(share_lines[i + 1]);
        // The live reading drops idle rows, so this one is given a share of 50.0 to make the
        // reader keep it and show its name.
        row.replace(row.find(" 0.0 "), 5, " 50.0 ");
        auto busy = pulse::parse_busy_processes("  PID  %CPU COMM\n" + row + "\n");
        ASSERT_EQ(busy.size(), 1u) << row;
        EXPECT_EQ(busy[0].name, p.name) << p.pid;
    }
}

namespace {

// The real runner with its stand-ins, but the busiest-process listing measured over a pause
// in which `busy` spends `cores` whole cores, a roomy disk and no iostat (it waits a second).
class BusyProcessRunner : public platform::Runner {
public:
    // The process's stat file has to exist before the first command, because the first sample is
    // the baseline from which the gain is counted.
    BusyProcessRunner(const FakeKernel& k, int busy, const std::string& comm, double cores)
        : k_(k), busy_(busy), comm_(comm), cores_(cores) {
        write_stat();
    }
    platform::RunResult run(const std::string& program, const std::vector<std::string>& args) override {
        if (program == "ps" && args == std::vector<std::string>{"-axo", "pid,%cpu,comm", "-r"}) {
            return platform::ps_cpu_shares(
                [this] {
                    // With 40 cores and 100 ticks a second this adds 800 ticks for a pause of 0.2
                    // s. The count keeps growing over several commands, so a second reading sees
                    // the process just as busy as the first.
                    ticks_ += static_cast<std::uint64_t>(cores_ * 0.2 * static_cast<double>(sysconf(_SC_CLK_TCK)));
                    write_stat();
                },
                0.2);
        }
        return roomy_.run(program, args);
    }

private:
    void write_stat() { k_.proc_file(std::to_string(busy_) + "/stat", stat_line(busy_, comm_, ticks_, 0)); }
    // A reference, so the fake kernel has to outlive the runner; the test declares it first.
    const FakeKernel& k_;
    int busy_;
    std::string comm_;
    double cores_;
    std::uint64_t ticks_ = 0;
    StandInsWithARoomyDisk roomy_;
};

}  // namespace

TEST(StandInPs, AKernelThreadIsNamedByItsWholeNameWhereverItIsShown) {
    // A kernel thread keeps the whole kernel name, as its name text, in the live reading's
    // list and summary and in the slowness answer's reason and suggestion (the health log
    // takes the reading's); in a sentence the name stands quoted.
    struct Case {
        std::string comm, name;
    };
    // Each pair is the kernel's name and the text expected for it. The byte E9 alone is not UTF-8
    // and is spelled out after a marker character, while a line feed and the right-to-left
    // override are valid text and stay as they are. Some literals are split so that a following
    // letter such as f or d is not read as part of a \x escape.
    for (const auto& c : std::vector<Case>{{"kworker/u32:3+flush-254:0", "kworker/u32:3+flush-254:0"},
                                           {"nl\nx", "nl\nx"},
                                           {"yes\xE9lat",
                                            "yes\xEF\xB7\x90"
                                            "E9lat"},
                                           {"x\xE2\x80\xAE"
                                            "fdp.exe",
                                            "x\xE2\x80\xAE"
                                            "fdp.exe"}}) {
        SCOPED_TRACE(c.comm);
        FakeKernel k;
        // 950 busy ticks of 1000 make 95 %, enough for the sentence about maximum capacity, and
        // with that the name of the main process is brought in.
        k.proc_file("stat", "cpu  950 0 0 50 0 0 0 0 0 0\nbtime 1000\n");
        k.proc_file("meminfo", "MemTotal: 4096 kB\nMemAvailable: 3072 kB\n");
        k.proc_file("77/comm", c.comm + "\n");
        // An empty command line and no exe link are what marks a kernel thread, so the name in
        // comm is all there is to show.
        k.proc_file("77/cmdline", "");
        k.proc_file("77/statm", "0 0 0 0 0 0 0\n");
        platform::ScopedClock clock{platform::TimePoint(std::chrono::seconds(4600))};
        // Far more than the share that makes the suggestion, however long a loaded machine
        // takes over the measurement.
        BusyProcessRunner runner(k, 77, c.comm, 40);
        platform::ScopedRunner scoped(runner);

        auto pulse = platform::Json::parse(lib::handle_request({"get_system_pulse"}).json);
        ASSERT_EQ(pulse["top_cpu_processes"].size(), 1u) << pulse.dump();
        EXPECT_EQ(pulse["top_cpu_processes"][0]["name"], c.name);
        EXPECT_EQ(pulse["top_cpu_processes"][0]["pid"], 77);
        // The expected sentences use the same quoting function as the program, so this checks that
        // the name is quoted wherever it appears, not how the quoting looks.
        const std::string quoted = platform::quoted_name(c.name);
        EXPECT_EQ(pulse["plain_english"],
                  "Your computer is at maximum capacity right now. " + quoted + " is the main reason.");

        auto slow = platform::Json::parse(lib::handle_request({"why_is_my_computer_slow"}).json);
        ASSERT_FALSE(slow["reasons"].empty()) << slow.dump();
        // Only the beginning is compared, as the share that follows depends on how long the
        // measurement really took.
        EXPECT_TRUE(slow["reasons"][0].get<std::string>().starts_with(quoted + " is using ")) << slow.dump();
        ASSERT_FALSE(slow["suggestions"].empty()) << slow.dump();
        EXPECT_EQ(slow["suggestions"][0],
                  "Consider closing " + quoted + " — it's consuming almost all processing power");
    }
}

TEST(StandInPs, RealProcessesByTheirWholeNames) {
    // On this machine's /proc: a program with a long file name, and ones started through a
    // link named otherwise, each busy and holding 80 MB. The kernel's short names are cut to
    // 15 bytes and the executable behind the link is perl; the memory inspector's and the
    // live reading's programs give the whole names they were started with.
    TempDir dir;
    const fs::path long_name = dir / "perl with a long executable name";
    // A real copy, so that the executable itself has the long name; the link below it runs the
    // original perl under another name. This way both sources of a name are tried on the real
    // kernel.
    fs::copy_file("/usr/bin/perl", long_name);
    fs::permissions(long_name, fs::perms::owner_all);
    const fs::path link = dir / "started-through-a-link";
    fs::create_symlink("/usr/bin/perl", link);
    // Copies named to pass for others: a byte that is not UTF-8, a line feed and a
    // right-to-left override.
    const fs::path latin = dir / "perl\xE9lat";
    const fs::path spoof = dir / "perl\n\xE2\x80\xAEgpj.exe";
    // These are links to the long-named copy, so the executable's own name differs from the one
    // the program is started with.
    for (const fs::path& copy : {latin, spoof}) fs::create_symlink(long_name, copy);
    std::vector<pid_t> children;
    for (const fs::path& program : {long_name, link, latin, spoof}) {
        const std::string path = program.string();
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The path is also passed as argv[0], which is where the name is expected to come
            // from. The script fills a string of 80 million bytes, about 78,125 KB, to pass the
            // inspector's limit, then loops forever to be busy.
            execl(path.c_str(), path.c_str(), "-e", "$x = 'a' x 80e6; 1 while 1;", static_cast<char*>(nullptr));
            // Reached only when the program could not be started. _exit leaves at once, so the
            // copy of the test process runs no destructors and does not delete the temporary
            // folder it shares with the parent.
            _exit(127);
        }
        children.push_back(pid);
    }
    // The children never end by themselves, and a failed ASSERT returns from the test early; the
    // destructor ends them on that path too. Waiting after the kill removes each one from the
    // process table.
    struct EndChildren {
        std::vector<pid_t>& pids;
        ~EndChildren() {
            for (pid_t pid : pids) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } end{children};
    // Each holds its memory once it has built its string.
    for (pid_t pid : children) {
        // The second field of statm is the resident size in pages. A file that cannot be read, or
        // is too short, counts as 0, so the loop below goes on waiting.
        auto resident_kb = [&]() -> std::uint64_t {
            auto statm = platform::read_kernel_line("/proc/" + std::to_string(pid) + "/statm").value_or("");
            auto f = platform::split_fields(statm);
            const auto page_kb = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
            return f.size() < 2 ? 0 : platform::parse_unsigned(f[1]).value_or(0) * page_kb;
        };
        while (resident_kb() < 80000) {
            // With WNOHANG the call returns 0 as long as the child runs. A child that has died
            // would never reach the size, and the loop would not end without this check.
            ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Each program's rows of these processes, read by the command's own reader.
    auto rows_of_children = [&](const std::vector<std::string>& args) {
        auto r = platform::run("ps", args);
        EXPECT_TRUE(r.succeeded());
        auto lines = platform::split_lines(r.output);
        std::string rows(lines.empty() ? "" : lines.front());
        for (std::size_t i = 1; i < lines.size(); ++i) {
            auto f = platform::split_fields(lines[i]);
            for (pid_t pid : children)
                if (!f.empty() && f[0] == std::to_string(pid)) rows += "\n" + std::string(lines[i]);
        }
        return rows + "\n";
    };
    // The last two are not given as plain text: a byte that is not UTF-8 reaches the readers in
    // its spelled-out form, which name_text makes from the raw file name.
    std::vector<std::string> names = {"perl with a long executable name", "started-through-a-link",
                                      platform::name_text(latin.filename().native()),
                                      platform::name_text(spoof.filename().native())};
    // Both sides are sorted, since the rows come in the order of memory or CPU share, which the
    // scheduler decides.
    std::sort(names.begin(), names.end());

    auto memory = memory::parse_top_consumers(rows_of_children({"-axo", "pid,rss,comm"}));
    std::vector<std::string> memory_names;
    for (const auto& p : memory) memory_names.push_back(p.name);
    std::sort(memory_names.begin(), memory_names.end());
    EXPECT_EQ(memory_names, names);

    auto busy = pulse::parse_busy_processes(rows_of_children({"-axo", "pid,%cpu,comm", "-r"}));
    std::vector<std::string> busy_names;
    for (const auto& p : busy) busy_names.push_back(p.name);
    std::sort(busy_names.begin(), busy_names.end());
    EXPECT_EQ(busy_names, names);
}

TEST(StandInPsCpu, ABusyProcessShowsItsShareNow) {
    // A child spinning on this machine's real /proc is listed with the share of a core it
    // really had. The reading's window lies between the pause and the whole call, so the share
    // must lie between what the child's own CPU clock gives for the narrower window over the
    // wider time and for the wider window over the narrower time, give or take a clock tick at
    // each end. Bounds rather than one figure: a loaded machine schedules the child unevenly.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // volatile keeps the compiler from removing a loop that has no visible effect; the child
        // has to use real CPU time.
        volatile unsigned long spins = 0;
        for (;;) spins = spins + 1;
    }
    // This clock counts the CPU time of the child alone and can be read from the parent, which
    // gives a measure independent of the tick counts in /proc.
    clockid_t child_clock;
    ASSERT_EQ(clock_getcpuclockid(child, &child_clock), 0);
    auto cpu_seconds = [&] {
        timespec t{};
        clock_gettime(child_clock, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    };
    auto wall_seconds = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    double pause_cpu = 0, pause_wall = 0;
    // Taken before the call, so the outer window also covers the time in which the processes are
    // read, twice over.
    const double call_cpu_start = cpu_seconds(), call_wall_start = wall_seconds();
    auto r = platform::ps_cpu_shares(
        [&] {
            // The inner window: both samples lie outside the pause, so the share cannot be based
            // on less time than this.
            const double cpu = cpu_seconds(), wall = wall_seconds();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            pause_cpu = cpu_seconds() - cpu;
            pause_wall = wall_seconds() - wall;
        },
        0.3);
    // Read before the child is killed, since its clock is gone once it has been waited for.
    const double call_cpu = cpu_seconds() - call_cpu_start, call_wall = wall_seconds() - call_wall_start;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const long hz = sysconf(_SC_CLK_TCK);
    // One tick at each end, as a percentage of the pause: at 100 ticks a second and 0.3 s this is
    // 0.02 ÷ 0.3, about 6.7 points.
    const double tick_share = 2.0 / static_cast<double>(hz > 0 ? hz : 100) / pause_wall * 100;
    // For example, 0.30 s of CPU in the pause and a call of 0.35 s give 85.7 %, less the ticks
    // about 79 %.
    const double lowest = pause_cpu / call_wall * 100 - tick_share;
    const double highest = call_cpu / pause_wall * 100 + tick_share;
    bool found = false;
    // Larger than a share can be, so the first row passes the comparison.
    double previous = 1e9;
    const auto lines = platform::split_lines(r.output);
    ASSERT_FALSE(lines.empty());
    for (auto line : std::span(lines).subspan(1)) {
        auto f = platform::split_fields(line);
        ASSERT_GE(f.size(), 3u) << line;
        // A share that is not a number becomes −1 and fails the checks on the child's row.
        const double share = platform::parse_double(f[1]).value_or(-1);
        EXPECT_LE(share, previous) << line;  // heaviest first
        previous = share;
        if (f[0] == std::to_string(child)) {
            found = true;
            EXPECT_GT(share, 0.0) << line;
            EXPECT_GE(share, lowest) << line;
            EXPECT_LE(share, highest) << line;
        }
    }
    EXPECT_TRUE(found) << r.output;
}

TEST(StandInMemoryPressure, LevelsFromStallsOrAvailableMemory) {
    FakeKernel k;
    // With neither a pressure file nor meminfo there is nothing to judge by.
    EXPECT_FALSE(platform::memory_pressure_level().started);
    struct Case {
        std::optional<std::string> pressure;
        std::string meminfo;
        std::string level;
    };
    const std::string half = "MemTotal: 1000 kB\nMemAvailable: 500 kB\n";
    // Stalls come first: the ten-second average gives Warning from 10 and Critical from 30, and
    // 9.99 is still Normal, even with an empty meminfo. Without the pressure file the available
    // share decides: 50 % is Normal, 20 % and 10.1 % are Warning, and exactly 10 % is already
    // Critical.
    const std::vector<Case> cases = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n", half,
         "Normal"},
        {"some avg10=9.99 avg60=0 avg300=0 total=1\n", "", "Normal"},
        {"some avg10=10.00 avg60=0 avg300=0 total=1\n", half, "Warning"},
        {"some avg10=30.00 avg60=0 avg300=0 total=1\n", half, "Critical"},
        {std::nullopt, half, "Normal"},
        {std::nullopt, "MemTotal: 1000 kB\nMemAvailable: 200 kB\n", "Warning"},
        {std::nullopt, "MemTotal: 1000 kB\nMemAvailable: 101 kB\n", "Warning"},
        {std::nullopt, "MemTotal: 1000 kB\nMemAvailable: 100 kB\n", "Critical"},
    };
    for (const auto& c : cases) {
        // Removed for every case, or the file of the case before would hide the meminfo figures.
        fs::remove_all(k.proc("pressure"));
        if (c.pressure) k.proc_file("pressure/memory", *c.pressure);
        k.proc_file("meminfo", c.meminfo);
        auto r = platform::memory_pressure_level();
        // A single line, because the reader searches the whole text and a second level word in it
        // could win over the right one.
        EXPECT_EQ(platform::split_lines(r.output).size(), 1u);
        EXPECT_EQ(memory::parse_pressure(r.output), c.level) << c.pressure.value_or(c.meminfo);
    }
}

TEST(StandInSensors, FoundOnlyWhereASensorExists) {
    FakeKernel k;
    auto which_temp = platform::which_cpu_temperature_tool();
    // The lookup itself runs and reports that it found nothing, unlike the readings below, which
    // are not started at all. Callers ask the lookup first.
    EXPECT_TRUE(which_temp.started);
    EXPECT_FALSE(which_temp.succeeded());
    EXPECT_FALSE(platform::which_fan_tool().succeeded());
    EXPECT_FALSE(platform::cpu_temperature().started);
    EXPECT_FALSE(platform::fan_speeds().started);

    // A thermal zone of the CPU package.
    k.sys_file("class/thermal/thermal_zone0/type", "acpitz\n");
    k.sys_file("class/thermal/thermal_zone0/temp", "27800\n");
    k.sys_file("class/thermal/thermal_zone1/type", "x86_pkg_temp\n");
    k.sys_file("class/thermal/thermal_zone1/temp", "47000\n");
    EXPECT_TRUE(platform::which_cpu_temperature_tool().succeeded());
    // The values are thousandths of a degree: 47000 is 47.0. The acpitz zone at 27.8 has the lower
    // number but is not the CPU's, so it is passed over.
    EXPECT_EQ(pulse::parse_temperature_tool(platform::cpu_temperature().output), 47.0);

    // A CPU hwmon device is preferred, lowest number first (hwmon2 before hwmon10), and
    // within it the lowest-numbered input; other devices are not CPU sensors.
    k.sys_file("class/hwmon/hwmon0/name", "acpitz\n");
    k.sys_file("class/hwmon/hwmon0/temp1_input", "99000\n");
    // By text order hwmon10 would come before hwmon2, so this one at 80 °C shows whether the
    // numbers are compared as numbers.
    k.sys_file("class/hwmon/hwmon10/name", "coretemp\n");
    k.sys_file("class/hwmon/hwmon10/temp1_input", "80000\n");
    k.sys_file("class/hwmon/hwmon2/name", "k10temp\n");
    k.sys_file("class/hwmon/hwmon2/temp3_input", "70000\n");
    // Written after temp3 on purpose: the lowest input number decides, not the order of creation.
    // 61200 becomes 61.2.
    k.sys_file("class/hwmon/hwmon2/temp1_input", "61200\n");
    k.sys_file("class/hwmon/hwmon2/temp1_label", "Tctl\n");
    auto temp = platform::cpu_temperature();
    EXPECT_EQ(temp.output, "61.2°C\n");
    EXPECT_EQ(pulse::parse_temperature_tool(temp.output), 61.2);
    EXPECT_FALSE(platform::which_fan_tool().succeeded());

    k.sys_file("class/hwmon/hwmon3/name", "thinkpad\n");
    // A fan standing still is printed but not taken as the speed; the reader goes on to the next
    // one at 1850. The output counts fans from 0 while the files start at 1, and the label does
    // not appear.
    k.sys_file("class/hwmon/hwmon3/fan1_input", "0\n");
    k.sys_file("class/hwmon/hwmon3/fan2_input", "1850\n");
    k.sys_file("class/hwmon/hwmon3/fan2_label", "Second\n");
    EXPECT_TRUE(platform::which_fan_tool().succeeded());
    auto fans = platform::fan_speeds();
    EXPECT_EQ(fans.output, "Fan 0 speed: 0 RPM\nFan 1 speed: 1850 RPM\n");
    EXPECT_EQ(pulse::parse_fan_speed(fans.output), 1850u);
}

TEST(StandInPower, BatteryFiguresOrNotStarted) {
    FakeKernel k;
    k.sys_file("class/power_supply/AC/type", "Mains\n");
    k.sys_file("class/power_supply/AC/online", "1\n");
    // A mains adapter alone is no battery, so neither power program starts and the inspector keeps
    // its defaults.
    EXPECT_FALSE(platform::system_profiler_power().started);
    EXPECT_FALSE(platform::pmset_battery().started);

    struct Case {
        std::map<std::string, std::string> files;
        bool mains;
        std::uint32_t cycles, capacity, charge;
        std::string condition;
        bool charging;
    };
    // Capacity is the full figure over the design figure: 45 of 50 is 90 % and Normal, 3.5 of 5 is
    // 70 % and Service Recommended. Without both figures it reads 100 % with the condition
    // Unknown. A full battery on mains counts as charging, although its status is not Charging.
    const std::vector<Case> cases = {
        {{{"cycle_count", "321"},
          {"energy_full", "45000000"},
          {"energy_full_design", "50000000"},
          {"status", "Charging"},
          {"capacity", "77"}},
         true,
         321,
         90,
         77,
         "Normal",
         true},
        {{{"charge_full", "3500000"}, {"charge_full_design", "5000000"}, {"status", "Discharging"}, {"capacity", "40"}},
         false,
         0,
         70,
         40,
         "Service Recommended",
         false},
        {{{"status", "Full"}, {"capacity", "100"}}, true, 0, 100, 100, "Unknown", true},
        {{{"status", "Unknown"}}, false, 0, 100, 0, "Unknown", false},
    };
    for (const auto& c : cases) {
        // Each case starts without the battery's folder, so that a file the case does not name is
        // really absent.
        fs::remove_all(k.sys("class/power_supply/BAT0"));
        k.sys_file("class/power_supply/BAT0/type", "Battery\n");
        for (const auto& [name, value] : c.files) k.sys_file("class/power_supply/BAT0/" + name, value + "\n");
        k.sys_file("class/power_supply/AC/online", c.mains ? "1\n" : "0\n");
        auto profile = platform::system_profiler_power();
        ASSERT_TRUE(profile.succeeded());
        EXPECT_TRUE(nlohmann::json::accept(profile.output)) << profile.output;
        battery::BatteryInfo info;
        // The profile gives the cycles, capacity, condition and charging state; the charge comes
        // from the other program below.
        battery::read_power_profile(profile.output, info);
        EXPECT_EQ(info.cycle_count, c.cycles) << profile.output;
        EXPECT_EQ(info.max_capacity_percent, c.capacity) << profile.output;
        EXPECT_EQ(info.condition, c.condition) << profile.output;
        EXPECT_EQ(info.is_charging, c.charging) << profile.output;
        auto batt = platform::pmset_battery();
        // No capacity file means no charge in the text, which is treated here as 0.
        EXPECT_EQ(battery::parse_charge(batt.output).value_or(0), c.charge) << batt.output;
    }
}

TEST(StandInPower, ANewBatteryAboveItsDesignReadsFull) {
    // A new battery often holds more than its design figure: it reads 100 %, as on macOS,
    // and the inspector grades it as healthy, not as worn out.
    FakeKernel k;
    // The kernel gives a battery's figures as energy or as charge, depending on the driver, and
    // both pairs have to be held to the limit.
    for (auto [full, design] :
         {std::pair{"energy_full", "energy_full_design"}, std::pair{"charge_full", "charge_full_design"}}) {
        fs::remove_all(k.sys("class/power_supply/BAT0"));
        k.sys_file("class/power_supply/BAT0/type", "Battery\n");
        // 52 of 50 would be 104 %, which is brought down to 100.
        k.sys_file(std::string("class/power_supply/BAT0/") + full, "52000000\n");
        k.sys_file(std::string("class/power_supply/BAT0/") + design, "50000000\n");
        k.sys_file("class/power_supply/BAT0/cycle_count", "3\n");
        auto info = platform::Json::parse(lib::handle_request({"get_battery_info"}).json);
        EXPECT_EQ(info["max_capacity_percent"], 100) << full;
        EXPECT_EQ(info["condition"], "Normal") << full;
        EXPECT_EQ(info["health_grade"], "Excellent") << full;
        EXPECT_EQ(info["recommendation"], "Battery is healthy at 100% capacity with 3 cycles.") << full;
    }
}

TEST(StandInPower, EveryBatteryFoundByItsType) {
    // Batteries are the supplies of type Battery, whatever their folder's name; a peripheral's
    // (a wireless mouse: scope Device) is not the computer's. With several, the charge and the
    // capacity are those of their energies (or charges) together, the cycles the first one's.
    using Supply = std::map<std::string, std::string>;
    struct Case {
        const char* what;
        // From folder name to file name to value. The map sorts BAT10 before BAT2, which is the
        // opposite of the order in which the batteries are to be counted.
        std::map<std::string, Supply> supplies;
        bool found;
        // With two batteries the sums are divided, not the percentages averaged: 1 + 63 of 20 + 70
        // Wh is 71 % charge, and 90 of 100 Wh is 90 % capacity. The cycles stay those of the first
        // battery, 100.
        std::uint32_t cycles, capacity, charge;
        std::string condition;
        // One charging battery is enough: BAT0 is discharging in the first pair while BAT1
        // charges, and the answer is true.
        bool charging;
    };
    const Supply mains = {{"type", "Mains"}, {"online", "0"}};
    // In mixed units 3,000 mAh at the 10 V design voltage are 30 Wh, so the charge is 40 of 70 Wh,
    // 57 %, and the capacity 70 of 110 Wh, 64 %; the present voltage of 12.6 V is not used.
    // Without a voltage the shares are averaged: capacities of 100 and 50 % give 75. In natural
    // order BAT2 comes before BAT10, hence 3 cycles.
    const std::vector<Case> cases = {
        {"a battery not named BAT",
         {{"AC0", mains},
          {"CMB0",
           {{"type", "Battery"},
            {"cycle_count", "12"},
            {"energy_full", "45000000"},
            {"energy_full_design", "50000000"},
            {"status", "Discharging"},
            {"capacity", "60"}}}},
         true,
         12,
         90,
         60,
         "Normal",
         false},
        {"another name, figures as charges",
         {{"macsmc-battery",
           {{"type", "Battery"},
            {"cycle_count", "400"},
            {"charge_full", "3500000"},
            {"charge_full_design", "5000000"},
            {"status", "Charging"},
            {"capacity", "33"}}}},
         true,
         400,
         70,
         33,
         "Service Recommended",
         true},
        {"named battery", {{"battery", {{"type", "Battery"}, {"capacity", "80"}}}}, true, 0, 100, 80, "Unknown", false},
        {"two batteries: 1 of 20 Wh and 63 of 70 Wh",
         {{"BAT0",
           {{"type", "Battery"},
            {"cycle_count", "100"},
            {"energy_now", "1000000"},
            {"energy_full", "20000000"},
            {"energy_full_design", "20000000"},
            {"status", "Discharging"},
            {"capacity", "5"}}},
          {"BAT1",
           {{"type", "Battery"},
            {"cycle_count", "7"},
            {"energy_now", "63000000"},
            {"energy_full", "70000000"},
            {"energy_full_design", "80000000"},
            {"status", "Charging"},
            {"capacity", "90"}}}},
         true,
         100,
         90,
         71,
         "Normal",
         true},
        {"two batteries as charges, the first by natural order",
         {{"BAT10",
           {{"type", "Battery"},
            {"cycle_count", "9"},
            {"charge_now", "1000000"},
            {"charge_full", "4000000"},
            {"charge_full_design", "5000000"},
            {"capacity", "25"}}},
          {"BAT2",
           {{"type", "Battery"},
            {"cycle_count", "3"},
            {"charge_now", "2000000"},
            {"charge_full", "2000000"},
            {"charge_full_design", "5000000"},
            {"capacity", "100"}}}},
         true,
         3,
         60,
         50,
         "Service Recommended",
         false},
        {"two batteries in different units, a voltage turning charge into energy: 10 of 40 Wh and 3,000 of "
         "3,000 mAh at 10 V",
         {{"BAT0",
           {{"type", "Battery"},
            {"cycle_count", "5"},
            {"energy_now", "10000000"},
            {"energy_full", "40000000"},
            {"energy_full_design", "50000000"},
            {"status", "Discharging"},
            {"capacity", "25"}}},
          {"BAT1",
           {{"type", "Battery"},
            {"charge_now", "3000000"},
            {"charge_full", "3000000"},
            {"charge_full_design", "6000000"},
            {"voltage_min_design", "10000000"},
            {"voltage_now", "12600000"},
            {"status", "Discharging"},
            {"capacity", "100"}}}},
         true,
         5,
         64,
         57,
         "Service Recommended",
         false},
        {"two batteries in different units without a voltage: each one's own share counts alike",
         {{"BAT0",
           {{"type", "Battery"},
            {"energy_now", "20000000"},
            {"energy_full", "40000000"},
            {"energy_full_design", "40000000"}}},
          {"BAT1",
           {{"type", "Battery"},
            {"charge_now", "3000000"},
            {"charge_full", "6000000"},
            {"charge_full_design", "12000000"}}}},
         true,
         0,
         75,
         50,
         "Service Recommended",
         false},
        {"one battery that reads more than full",
         {{"BAT0", {{"type", "Battery"}, {"capacity", "105"}}}},
         true,
         0,
         100,
         100,
         "Unknown",
         false},
        {"a peripheral's battery and a folder named BAT that is not one",
         {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "40"}, {"cycle_count", "2"}}},
          {"BAT0", mains}},
         false,
         0,
         100,
         0,
         "Unknown",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh tree for each case, so no supply of the case before is left to be counted.
        FakeKernel k;
        for (const auto& [folder, files] : c.supplies)
            for (const auto& [name, value] : files)
                k.sys_file("class/power_supply/" + folder + "/" + name, value + "\n");
        // Both programs have to agree on whether there is a battery, as the inspector puts its
        // answer together from the two.
        EXPECT_EQ(platform::system_profiler_power().started, c.found);
        EXPECT_EQ(platform::pmset_battery().started, c.found);
        auto info = platform::Json::parse(lib::handle_request({"get_battery_info"}).json);
        // Where no battery is found these are the inspector's defaults: 0 cycles, 100 % capacity,
        // 0 % charge.
        EXPECT_EQ(info["cycle_count"], c.cycles) << info.dump();
        EXPECT_EQ(info["max_capacity_percent"], c.capacity) << info.dump();
        EXPECT_EQ(info["current_charge_percent"], c.charge) << info.dump();
        EXPECT_EQ(info["condition"], c.condition) << info.dump();
        EXPECT_EQ(info["is_charging"], c.charging) << info.dump();
    }
}

TEST(StandInSensors, NegativeReadingsKeepTheirSign) {
    // A sensor below zero is not read as its absolute value: the temperature falls outside
    // the range believed and the fan's speed outside 1 to 9999, so the next fan counts.
    struct Case {
        std::string temp_input;
        std::vector<std::string> fans;
        std::optional<double> temperature;
        std::optional<std::uint32_t> fan;
        std::string thermal_state;
    };
    // −5000 is −5 °C and gives no temperature, while 5000 with the same digits is a valid 5 °C. In
    // the second case the fan at −5 is skipped and the one at 1200 is taken.
    const std::vector<Case> cases = {
        {"-5000", {"-5"}, std::nullopt, std::nullopt, "Unknown"},
        {"-500", {"-5", "1200"}, std::nullopt, 1200, "Unknown"},
        {"5000", {"5"}, 5.0, 5, "Cool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.temp_input);
        FakeKernel k;
        // The whole reading below also needs memory and CPU figures; these are plain values that
        // do not touch the sensors.
        k.proc_file("meminfo", "MemTotal: 4096 kB\nMemAvailable: 3072 kB\n");
        k.proc_file("stat", "cpu  10 0 10 80 0 0 0 0 0 0\nbtime 1000\n");
        k.sys_file("class/hwmon/hwmon0/name", "coretemp\n");
        k.sys_file("class/hwmon/hwmon0/temp1_input", c.temp_input + "\n");
        for (std::size_t i = 0; i < c.fans.size(); ++i)
            k.sys_file("class/hwmon/hwmon0/fan" + std::to_string(i + 1) + "_input", c.fans[i] + "\n");
        EXPECT_EQ(pulse::parse_temperature_tool(platform::cpu_temperature().output), c.temperature);
        EXPECT_EQ(pulse::parse_fan_speed(platform::fan_speeds().output), c.fan);

        // Keeps the reading from waiting a second for iostat; the sensor programs still go through
        // the real runner.
        StandInsWithARoomyDisk runner;
        platform::ScopedRunner scoped(runner);
        auto pulse = platform::Json::parse(lib::handle_request({"get_system_pulse"}).json);
        if (c.temperature) EXPECT_DOUBLE_EQ(pulse["cpu_temperature_celsius"].get<double>(), *c.temperature);
        else EXPECT_TRUE(pulse["cpu_temperature_celsius"].is_null()) << pulse.dump();
        if (c.fan) EXPECT_EQ(pulse["fan_speed_rpm"], *c.fan);
        else EXPECT_TRUE(pulse["fan_speed_rpm"].is_null()) << pulse.dump();
        // The state follows from the temperature, so a reading that was rejected gives Unknown and
        // not Cool.
        EXPECT_EQ(pulse["thermal_state"], c.thermal_state);
    }
}

TEST(StandIns, Registry) {
    // Keyed by the exact argument list; sudo is never run, whatever follows it.
    using Args = std::vector<std::string>;
    EXPECT_TRUE(platform::find_stand_in("top", {"-l", "1", "-n", "0", "-stats", "cpu"}));
    // A shorter list is another call with other output, so it finds nothing even though the
    // program's name is known.
    EXPECT_FALSE(platform::find_stand_in("top", {"-l", "1"}));
    EXPECT_TRUE(platform::find_stand_in("ps", {"-axo", "pid,%cpu,comm", "-r"}));
    EXPECT_TRUE(platform::find_stand_in("ps", {"-axo", "pid,rss,comm"}));
    EXPECT_FALSE(platform::find_stand_in("lsof", {"-i", "-n", "-P"}));
    for (const Args& args : {Args{"-n", "powermetrics", "--samplers", "smc", "-i", "1", "-n", "1"}, Args{"true"}}) {
        auto sudo = platform::find_stand_in("sudo", args);
        ASSERT_TRUE(sudo);
        EXPECT_FALSE((*sudo)().started);
    }
}

TEST(StandIns, WholeReadingOnAFakeMachine) {
    // Through the real runner: the figures of the fake tree reach the reading; no battery
    // and no sensors give the defaults.
    FakeKernel k;
    // 1024 of 4096 kB are anonymous, which is the 25 % expected below; 3072 kB available are 75 %
    // of the total, and so a Normal pressure.
    k.proc_file("meminfo", "MemTotal: 4096 kB\nMemAvailable: 3072 kB\nActive(anon): 512 kB\nInactive(anon): 512 kB\n");
    k.proc_file("stat", "cpu  10 0 10 80 0 0 0 0 0 0\nbtime 1000\n");
    platform::ScopedClock clock{platform::TimePoint(std::chrono::seconds(4600))};
    // No runner is installed here, so this is the one whole reading in these tests that includes
    // the real wait of iostat.
    auto pulse = platform::Json::parse(lib::handle_request({"get_system_pulse"}).json);
    EXPECT_DOUBLE_EQ(pulse["cpu_usage_percent"].get<double>(), 20.0);
    EXPECT_DOUBLE_EQ(pulse["memory_pressure_percent"].get<double>(), 25.0);
    EXPECT_EQ(pulse["uptime_seconds"], 3600);
    // The fake tree has no diskstats, and a disk program that does not start leaves the rate at 0.
    EXPECT_EQ(pulse["disk_read_bytes_sec"], 0);
    EXPECT_TRUE(pulse["cpu_temperature_celsius"].is_null());
    EXPECT_TRUE(pulse["fan_speed_rpm"].is_null());
    // No numbered folders in the fake proc means no processes: an empty list, not a null.
    EXPECT_EQ(pulse["top_cpu_processes"], platform::Json::array());
    auto battery = platform::Json::parse(lib::handle_request({"get_battery_info"}).json);
    EXPECT_EQ(battery["max_capacity_percent"], 100);
    EXPECT_EQ(battery["condition"], "Unknown");
    auto memory = platform::Json::parse(lib::handle_request({"get_memory_info"}).json);
    EXPECT_EQ(memory["total_bytes"], 4194304);
    EXPECT_EQ(memory["pressure"], "Normal");
}
