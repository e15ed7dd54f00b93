#pragma once
// A snapshot of what runs, the root volume's figures and the size texts.
#include <cstdint>
#include <mutex>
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

// The state that many verdicts share: either one already taken, or one taken when a verdict
// first needs it (a listing whose items never ask what runs never looks) and then kept.
// Safe to read from several threads at once.
class SharedSystemState {
public:
    SharedSystemState() = default;
    // An existing reading, which must outlive this; implicit, so that a caller holding one
    // reading passes it as it is.
    SharedSystemState(const SystemState& taken) : taken_(&taken) {}
    SharedSystemState(const SharedSystemState&) = delete;
    SharedSystemState& operator=(const SharedSystemState&) = delete;

    const SystemState& get() const;

private:
    const SystemState* taken_ = nullptr;
    mutable std::once_flag once_;
    mutable SystemState own_;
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
