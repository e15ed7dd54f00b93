#include "platform/stand_in_power.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/folders.h"
#include "platform/kernel_files.h"
#include "platform/stand_in_output.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

fs::path supplies() { return roots().sys / "class" / "power_supply"; }

std::optional<fs::path> battery() {
    for (const auto& p : numbered_entries(supplies(), "BAT")) {
        std::error_code ec;
        if (fs::is_directory(p, ec)) return p;
    }
    return std::nullopt;
}

bool on_mains() {
    std::error_code ec;
    for (fs::directory_iterator it(supplies(), ec), end; !ec && it != end; it.increment(ec)) {
        auto type = read_kernel_line(it->path() / "type");
        if (type && (*type == "Mains" || *type == "USB") && read_kernel_number(it->path() / "online") == 1) return true;
    }
    return false;
}

// Full ÷ design capacity in whole percent, at most 100 as macOS reports it (a new battery
// often holds more than its design figure); drivers report it as energy (µWh) or charge (µAh).
std::optional<std::uint32_t> max_capacity(const fs::path& bat) {
    for (auto [full, design] :
         {std::pair{"energy_full", "energy_full_design"}, std::pair{"charge_full", "charge_full_design"}}) {
        auto f = read_kernel_number(bat / full);
        auto d = read_kernel_number(bat / design);
        if (f && d && *f >= 0 && *d > 0)
            return static_cast<std::uint32_t>(
                std::lround(100.0 * std::min(static_cast<double>(*f) / static_cast<double>(*d), 1.0)));
    }
    return std::nullopt;
}

}  // namespace

RunResult system_profiler_power() {
    auto bat = battery();
    if (!bat) return RunResult{};
    nlohmann::ordered_json health = nlohmann::ordered_json::object();
    if (auto cycles = read_kernel_number(*bat / "cycle_count"); cycles && *cycles >= 0)
        health["sppower_battery_cycle_count"] = *cycles;
    if (auto capacity = max_capacity(*bat)) {
        health["sppower_battery_max_capacity"] = *capacity;
        // 80 % of the design capacity is where a worn battery is usually due for service.
        health["sppower_battery_health"] = *capacity >= 80 ? "Normal" : "Service Recommended";
    }
    nlohmann::ordered_json info = {{"_name", "spbattery_information"}, {"sppower_battery_health_info", health}};
    if (read_kernel_line(*bat / "status") == "Charging")
        info["sppower_battery_charge_info"] = {{"sppower_battery_charging_state", "Charging"}};
    nlohmann::ordered_json items = nlohmann::ordered_json::array({info});
    if (on_mains())
        items.push_back({{"_name", "sppower_ac_charger_information"}, {"sppower_current_power_source", "AC Power"}});
    nlohmann::ordered_json out = {{"SPPowerDataType", items}};
    return stand_in_output(out.dump(2) + "\n");
}

RunResult pmset_battery() {
    auto bat = battery();
    if (!bat) return RunResult{};
    std::string out = fmt::format("Now drawing from '{}'\n", on_mains() ? "AC Power" : "Battery Power");
    if (auto charge = read_kernel_number(*bat / "capacity"); charge && *charge >= 0) {
        auto status = read_kernel_line(*bat / "status").value_or("Unknown");
        std::string state = status == "Charging"       ? "charging"
                            : status == "Discharging"  ? "discharging"
                            : status == "Full"         ? "charged"
                            : status == "Not charging" ? "AC attached; not charging"
                                                       : "unknown";
        out += fmt::format(" -InternalBattery-0\t{}%; {}; (no estimate)\n", *charge, state);
    }
    return stand_in_output(std::move(out));
}

}  // namespace platform
