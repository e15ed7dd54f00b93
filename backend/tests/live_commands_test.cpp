// The six live commands through veltrane-cmd on this machine: real figures where Linux
// has them, the defaults where it has none (no battery, no sensors).
#include <vector>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/json.h"
#include "platform/process.h"
#include "platform/stand_in_sensors.h"
#include "test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

platform::Json run_cmd(const std::string& name) {
    auto r = platform::SystemRunner().run_real(VELTRANE_CMD, {name});
    EXPECT_TRUE(r.succeeded()) << name << ": " << r.output;
    return r.succeeded() ? platform::Json::parse(r.output) : platform::Json();
}

std::vector<std::string> keys(const platform::Json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

// The computer's own battery, whatever its folder is called (a peripheral's has scope Device).
bool has_battery() {
    auto line = [](const fs::path& p) {
        std::string text;
        std::getline(std::ifstream(p), text);
        return text;
    };
    std::error_code ec;
    for (fs::directory_iterator it("/sys/class/power_supply", ec), end; !ec && it != end; it.increment(ec))
        if (line(it->path() / "type") == "Battery" && line(it->path() / "scope") != "Device") return true;
    return false;
}

}  // namespace

TEST(LiveCommands, SystemPulseAndSlowness) {
    // The uptime and the time of the reading fall between what the clocks say before and after
    // the command (boot time and timestamps are whole seconds); a loaded machine may take long.
    auto read_uptime = [] {
        double seconds = 0;
        std::ifstream("/proc/uptime") >> seconds;
        return seconds;
    };
    // Memory pressure follows what is held, (MemTotal − MemAvailable) ÷ MemTotal, within a few
    // points (the kernel's own allocations and reserves are not counted), between the figures
    // before and after the command.
    auto held_percent = [] {
        std::map<std::string, double> kb;
        std::ifstream meminfo("/proc/meminfo");
        for (std::string line; std::getline(meminfo, line);) {
            std::istringstream fields(line);
            std::string name;
            double value = 0;
            if (fields >> name >> value) kb[name] = value;
        }
        return 100.0 * (kb["MemTotal:"] - kb["MemAvailable:"]) / kb["MemTotal:"];
    };
    const double held_before = held_percent();
    const double uptime_before = read_uptime();
    const auto time_before = static_cast<double>(time(nullptr));
    auto p = run_cmd("get_system_pulse");
    const double uptime_after = read_uptime();
    const auto time_after = static_cast<double>(time(nullptr));
    const double held_after = held_percent();
    EXPECT_EQ(keys(p), (std::vector<std::string>{
                           "cpu_usage_percent", "cpu_temperature_celsius", "memory_pressure_percent",
                           "disk_read_bytes_sec", "disk_write_bytes_sec", "top_cpu_processes", "fan_speed_rpm",
                           "uptime_seconds", "thermal_state", "overall_state", "plain_english", "timestamp"}));
    EXPECT_GE(p["uptime_seconds"].get<double>(), uptime_before - 2.0);
    EXPECT_LE(p["uptime_seconds"].get<double>(), uptime_after + 2.0);
    EXPECT_GE(p["cpu_usage_percent"].get<double>(), 0.0);
    EXPECT_LE(p["cpu_usage_percent"].get<double>(), 100.0);
    EXPECT_GT(p["memory_pressure_percent"].get<double>(), 0.0);
    EXPECT_GE(p["memory_pressure_percent"].get<double>(), std::min(held_before, held_after) - 5.0);
    EXPECT_LE(p["memory_pressure_percent"].get<double>(), std::max(held_before, held_after) + 5.0);
    EXPECT_EQ(p["disk_write_bytes_sec"].get<std::uint64_t>(), p["disk_read_bytes_sec"].get<std::uint64_t>() / 2);
    EXPECT_GE(p["timestamp"].get<double>(), time_before - 1.0);
    EXPECT_LE(p["timestamp"].get<double>(), time_after + 1.0);
    if (!platform::which_cpu_temperature_tool().succeeded()) {
        EXPECT_TRUE(p["cpu_temperature_celsius"].is_null());
        EXPECT_EQ(p["thermal_state"], "Unknown");
    }
    if (!platform::which_fan_tool().succeeded()) {
        EXPECT_TRUE(p["fan_speed_rpm"].is_null());
    }

    auto slow = run_cmd("why_is_my_computer_slow");
    EXPECT_EQ(keys(slow), (std::vector<std::string>{"is_slow", "reasons", "suggestions", "plain_english"}));
    EXPECT_FALSE(slow["plain_english"].get<std::string>().empty());
}

TEST(LiveCommands, MemoryBatteryNetworkStartup) {
    std::uint64_t mem_total_kb = 0;
    std::ifstream meminfo("/proc/meminfo");
    for (std::string name; meminfo >> name;) {
        if (name == "MemTotal:") {
            meminfo >> mem_total_kb;
            break;
        }
    }
    // The inspector lists only processes above 50,000 KB; this one holds 80 MiB so that
    // at least one is there whatever else the machine runs.
    std::vector<char> held(80u << 20, 1);
    auto memory = run_cmd("get_memory_info");
    EXPECT_EQ(memory["total_bytes"].get<std::uint64_t>(), mem_total_kb * 1024);
    EXPECT_NE(memory["pressure"], "Unknown");
    EXPECT_FALSE(memory["top_consumers"].empty());

    auto battery = run_cmd("get_battery_info");
    if (!has_battery()) {
        EXPECT_EQ(platform::dump(battery),
                  R"({"cycle_count":0,"max_capacity_percent":100,"condition":"Unknown","is_charging":false,)"
                  R"("current_charge_percent":0,"health_grade":"Excellent",)"
                  R"("recommendation":"Battery is healthy at 100% capacity with 0 cycles."})");
    }

    // A listening loopback socket of this process is listed by lsof.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(s, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    auto connections = run_cmd("get_network_connections");
    close(s);
    bool listed = false;
    for (const auto& c : connections) {
        if (c["remote_address"] == address && c["pid"] == std::to_string(getpid()) && c["status"] == "(LISTEN)")
            listed = true;
    }
    EXPECT_TRUE(listed) << platform::dump(connections);

    TempDir home;
    write_file(home / "Library/LaunchAgents/com.example.agent.plist", "");
    ScopedEnv env("HOME", home.path().string());
    auto items = run_cmd("get_startup_items");
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0]["name"], "com.example.agent");
    EXPECT_EQ(items[0]["reason"], "Third-party background service");
}
