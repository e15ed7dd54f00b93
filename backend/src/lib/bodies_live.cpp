// Command bodies of the live readings and inspectors.
#include "battery/battery_info.h"
#include "lib/commands.h"
#include "memory/memory_info.h"
#include "network/connections.h"
#include "pulse/live_reading.h"
#include "pulse/slowness.h"
#include "startup/launch_agents.h"

namespace lib {

// None of these bodies reads an argument or builds an error reply: whatever the module returns is
// turned into JSON as a success. The module is called each time the body runs, not during the
// lookup.
std::optional<Body> live_body(std::string_view name) {
    if (name == "get_system_pulse")
        return Body([](const Args&) { return Reply::success(Json(pulse::get_pulse_macos())); });
    if (name == "why_is_my_computer_slow")
        return Body([](const Args&) { return Reply::success(Json(pulse::why_is_my_mac_slow())); });
    if (name == "get_memory_info")
        return Body([](const Args&) { return Reply::success(Json(memory::get_memory_info())); });
    if (name == "get_battery_info")
        return Body([](const Args&) { return Reply::success(Json(battery::get_battery_info())); });
    if (name == "get_network_connections")
        return Body([](const Args&) { return Reply::success(Json(network::get_active_connections())); });
    if (name == "get_startup_items")
        return Body([](const Args&) { return Reply::success(Json(startup::get_startup_items())); });
    // Tells the caller that the name belongs to another group, not that a reading failed.
    return std::nullopt;
}

}  // namespace lib
