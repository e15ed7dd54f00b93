#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/folders.h"
#include "platform/process.h"
#include "scanner/dir_scan.h"
#include "scanner/system_state.h"
#include "test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

TEST(SystemState, DockerProbes) {
    {
        // No Docker: pgrep exits 1 and docker is never asked.
        CannedRunner r;
        r.answer("pgrep -x Docker", "", 1);
        r.answer("ps -axo comm", "COMM\n/usr/bin/Foo\n");
        platform::ScopedRunner scoped(r);
        auto s = scanner::SystemState::detect();
        EXPECT_FALSE(s.docker_running || s.docker_has_containers || s.docker_has_volumes);
        for (const auto& call : r.calls) EXPECT_EQ(call.rfind("docker", 0), std::string::npos) << call;
    }
    {
        CannedRunner r;
        r.answer("pgrep -x Docker", "123\n");
        r.answer("docker ps -q", "  \n");
        r.answer("docker volume ls -q", "vol1\n");
        platform::ScopedRunner scoped(r);
        auto s = scanner::SystemState::detect();
        EXPECT_TRUE(s.docker_running);
        EXPECT_FALSE(s.docker_has_containers);
        EXPECT_TRUE(s.docker_has_volumes);
        EXPECT_TRUE(s.running_processes.empty());  // ps could not be started
    }
}

TEST(SystemState, DockerFoundInTheProcessListing) {
    // The listing that names what runs also tells whether a process named exactly "Docker"
    // does, as pgrep -x would; pgrep is not run when the listing was taken.
    struct Case {
        const char* listing;
        bool docker;
    };
    for (auto c : std::vector<Case>{{"COMM\n/Applications/Docker.app/Contents/MacOS/Docker\n", true},
                                    {"COMM\n  Docker  \n", true},  // a short name, padded
                                    // The kernel's name of a process without a command path.
                                    {"COMM\n[Docker]\n", true},
                                    {"COMM\n[kworker/0:1]\n[Docker/1]\n", false},
                                    {"COMM\n/usr/bin/docker\n", false},
                                    {"COMM\n/opt/Docker Desktop/Docker Desktop\n/usr/bin/Dockerd\n", false},
                                    {"COMM\n/Docker/bin/containerd\n", false},
                                    {"COMM\n", false}}) {
        CannedRunner r;
        r.answer("pgrep -x Docker", "1\n", 0);  // must not be asked
        r.answer("ps -axo comm", c.listing);
        r.answer("docker ps -q", "abc\n");
        r.answer("docker volume ls -q", "");
        platform::ScopedRunner scoped(r);
        auto s = scanner::SystemState::detect();
        EXPECT_EQ(s.docker_running, c.docker) << c.listing;
        EXPECT_EQ(s.docker_has_containers, c.docker) << c.listing;
        EXPECT_FALSE(s.docker_has_volumes);
        EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "pgrep -x Docker"), 0) << c.listing;
        EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "docker ps -q"), c.docker ? 1 : 0) << c.listing;
    }
}

TEST(SystemState, ProcessListingAndMatching) {
    CannedRunner r;
    r.answer("ps -axo comm", "COMM\r\n/Applications/Mail.app/Contents/MacOS/Mail\n\n  /usr/sbin/ÄRGER  \n");
    platform::ScopedRunner scoped(r);
    auto s = scanner::SystemState::detect();
    const std::vector<std::string> expected = {"comm", "/applications/mail.app/contents/macos/mail", "",
                                               "/usr/sbin/ärger"};
    EXPECT_EQ(s.running_processes, expected);
    struct Case {
        const char* name;
        bool running;
    };
    for (auto c : std::vector<Case>{{"Mail", true}, {"mail.app", true}, {"ÄRGER", true}, {"Safari", false}, {"", true}})
        EXPECT_EQ(s.is_app_running(c.name), c.running) << c.name;
    EXPECT_FALSE(scanner::SystemState{}.is_app_running(""));
}

TEST(SystemState, DiskFigures) {
    struct Case {
        std::string output;
        bool started;
        scanner::DiskInfo expected;
    };
    const std::vector<Case> cases = {
        {"Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/disk1 100 40 50 45% /\n",
         true,
         {102400, 40960, 51200}},
        {"Filesystem 1K-blocks Used Available\n/dev/disk1 100 12x +50\n", true, {102400, 0, 51200}},
        {"Filesystem 1K-blocks Used Available\n", true, {0, 0, 0}},
        {"Filesystem\n/dev/disk1 100 40\n", true, {0, 0, 0}},
        {"", false, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        CannedRunner r;
        if (c.started) r.answer("df -k /", c.output);
        platform::ScopedRunner scoped(r);
        auto d = scanner::get_disk_info();
        EXPECT_EQ(d.total, c.expected.total) << c.output;
        EXPECT_EQ(d.used, c.expected.used) << c.output;
        EXPECT_EQ(d.available, c.expected.available) << c.output;
    }
    // The real df answers on this machine.
    EXPECT_GT(scanner::get_disk_info().total, 0u);
}

TEST(SystemState, FormatSize) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    for (auto c : std::vector<Case>{{300 * 1024, "0 MB"},
                                    {1073741823ULL, "1024 MB"},
                                    {1073741824ULL, "1.0 GB"},
                                    {1610612736ULL, "1.5 GB"},
                                    {1572864, "2 MB"},  // 1.5 MB: the half goes to the even digit
                                    {2621440, "2 MB"}}) {
        EXPECT_EQ(scanner::format_size(c.bytes), c.text) << c.bytes;
    }
}

TEST(PsStandIn, PrintsExecutablePathsInMacForm) {
    // The real /proc: our own process shows with its full executable path.
    auto real = platform::run("ps", {"-axo", "comm"});
    ASSERT_TRUE(real.started);
    EXPECT_EQ(real.output.rfind("COMM\n", 0), 0u);
    EXPECT_NE(real.output.find(fs::read_symlink("/proc/self/exe").string()), std::string::npos);

    // A fake /proc: a process whose exe cannot be read falls back to its kernel name, marked
    // as a name rather than a path.
    TempDir dir;
    write_file(dir / "proc/42/comm", "kworker/7:1H-kblockd\n");
    write_file(dir / "proc/7/comm", "ignored\n");
    fs::create_symlink("/Applications/Docker.app/Contents/MacOS/Docker", dir / "proc/7/exe");
    write_file(dir / "proc/self/comm", "x\n");
    platform::SystemRoots roots = platform::roots();
    roots.proc = dir / "proc";
    platform::ScopedRoots scoped(roots);
    auto fake = platform::run("ps", {"-axo", "comm"});
    EXPECT_EQ(fake.output, "COMM\n/Applications/Docker.app/Contents/MacOS/Docker\n[kworker/7:1H-kblockd]\n");
    // Other argument lists are the real program.
    EXPECT_NE(platform::run("ps", {"-o", "comm=", "-p", std::to_string(getpid())}).output.find("veltrane"),
              std::string::npos);
}

TEST(PsStandIn, ReplacedBinariesVanishedProcessesAndOtherEntries) {
    TempDir dir;
    const fs::path proc = dir / "proc";
    fs::create_directories(proc / "3");  // gone between the listing and the read: no line
    fs::create_directories(proc / "-5");
    write_file(proc / "-5/comm", "not a pid\n");
    write_file(proc / "12abc/comm", "not a pid\n");
    write_file(proc / "100", "a file, not a process folder");
    fs::create_directories(proc / "1000");
    fs::create_symlink("/usr/lib/slack/slack (deleted)", proc / "1000/exe");
    write_file(proc / "20/comm", "\n");  // an empty name is still a process
    fs::create_directories(proc / "9");
    fs::create_symlink(std::string("/opt/b\xff/run"), proc / "9/exe");
    // A line feed in a name is part of it: it starts no row of its own, and no process
    // passes for one named "Docker".
    write_file(proc / "30/comm", "nl\nDocker\n");
    fs::create_directories(proc / "31");
    fs::create_symlink("/tmp/a\nDocker", proc / "31/exe");
    platform::SystemRoots roots = platform::roots();
    roots.proc = proc;
    platform::ScopedRoots scoped(roots);
    EXPECT_EQ(platform::run("ps", {"-axo", "comm"}).output,
              "COMM\n/opt/b\uFDD0FF/run\n[]\n[nl\uFDD00ADocker]\n/tmp/a\uFDD00ADocker\n/usr/lib/slack/slack\n");
    EXPECT_FALSE(scanner::SystemState::detect().docker_running);

    roots.proc = dir / "missing";
    platform::ScopedRoots gone(roots);
    EXPECT_FALSE(platform::run("ps", {"-axo", "comm"}).started);
}

TEST(DaysSinceAccess, WholeDaysAndMissing) {
    TempDir dir;
    write_file(dir / "f", "x");
    struct Case {
        std::int64_t days;
        std::uint64_t expected;
    };
    for (auto c : std::vector<Case>{{0, 0}, {7, 7}, {8, 8}, {365, 365}}) {
        age_days(dir / "f", c.days, 0);
        EXPECT_EQ(scanner::days_since_access(dir / "f"), c.expected);
    }
    EXPECT_FALSE(scanner::days_since_access(dir / "missing").has_value());
    // An access time in the future gives no age.
    auto future =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
        86400 * 3;
    set_times(dir / "f", future, future);
    EXPECT_FALSE(scanner::days_since_access(dir / "f").has_value());
    // Links are followed.
    fs::create_symlink(dir / "f", dir / "link");
    age_days(dir / "f", 30, 0);
    EXPECT_EQ(scanner::days_since_access(dir / "link"), 30u);
}
