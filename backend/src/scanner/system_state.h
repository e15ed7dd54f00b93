#pragma once
// A snapshot of what runs, the root volume's figures and the size texts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scanner {

struct SystemState {
    std::vector<std::string> running_processes;  // trimmed, lower-cased lines of the listing
    bool docker_running = false;
    bool docker_has_containers = false;
    bool docker_has_volumes = false;

    static SystemState detect();
    bool is_app_running(std::string_view name) const;
};

struct DiskInfo {
    std::uint64_t total = 0;
    std::uint64_t used = 0;
    std::uint64_t available = 0;
};

DiskInfo get_disk_info();
// "{:.0} MB" below 1 GiB, "{:.1} GB" from 1 GiB.
std::string format_size(std::uint64_t bytes);

}  // namespace scanner
