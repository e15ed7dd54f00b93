#include "platform/stand_in_power.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>
#include <tuple>

#include "platform/folders.h"
#include "platform/kernel_files.h"
#include "platform/stand_in_output.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

fs::path supplies() { return roots().sys / "class" / "power_supply"; }

// A name's order among its kind: the text before its trailing number, then that number
// (BAT2 before BAT10).
std::tuple<std::string, std::uint64_t, std::string> natural_key(const std::string& name) {
    std::size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    std::uint64_t number = 0;
    for (std::size_t i = digits; i < name.size() && number < UINT32_MAX; ++i)
        number = number * 10 + static_cast<std::uint64_t>(name[i] - '0');
    return {name.substr(0, digits), number, name};
}

// The computer's batteries: every supply whose type is Battery, whatever its folder is
// called (BAT0, CMB0, macsmc-battery), but not a peripheral's (a wireless mouse's has the
// scope Device), in the order of their names.
std::vector<fs::path> batteries() {
    std::vector<std::pair<std::tuple<std::string, std::uint64_t, std::string>, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(supplies(), ec), end; !ec && it != end; it.increment(ec)) {
        if (read_kernel_line(it->path() / "type") != "Battery") continue;
        if (read_kernel_line(it->path() / "scope") == "Device") continue;
        found.emplace_back(natural_key(it->path().filename().string()), it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

bool on_mains() {
    std::error_code ec;
    for (fs::directory_iterator it(supplies(), ec), end; !ec && it != end; it.increment(ec)) {
        auto type = read_kernel_line(it->path() / "type");
        if (type && (*type == "Mains" || *type == "USB") && read_kernel_number(it->path() / "online") == 1) return true;
    }
    return false;
}

// Drivers report their figures as energy (µWh) or as charge (µAh).
constexpr const char* kEnergy = "energy";
constexpr const char* kCharge = "charge";

// One battery's figure pair (what it holds of what it can hold, say).
struct Pair {
    double part = 0;
    double whole = 0;
};

std::optional<Pair> pair_in(const fs::path& bat, const char* unit, const char* part, const char* whole) {
    auto p = read_kernel_number(bat / fmt::format("{}_{}", unit, part));
    auto w = read_kernel_number(bat / fmt::format("{}_{}", unit, whole));
    if (!p || !w || *p < 0 || *w <= 0) return std::nullopt;
    return Pair{static_cast<double>(*p), static_cast<double>(*w)};
}

// The battery's pair as energy: as it reports it, or its charge turned into energy by its
// voltage (µAh × V = µWh).
std::optional<Pair> energy_pair(const fs::path& bat, const char* part, const char* whole) {
    if (auto energy = pair_in(bat, kEnergy, part, whole)) return energy;
    auto charge = pair_in(bat, kCharge, part, whole);
    if (!charge) return std::nullopt;
    for (const char* voltage : {"voltage_min_design", "voltage_now"}) {
        if (auto microvolts = read_kernel_number(bat / voltage); microvolts && *microvolts > 0) {
            const double volts = static_cast<double>(*microvolts) / 1e6;
            return Pair{charge->part * volts, charge->whole * volts};
        }
    }
    return std::nullopt;
}

// One figure pair of all batteries together, as a share of 1 at most: the sums in one unit
// (energy, wherever a voltage turns charge into it, else charge), each battery weighing as
// much as it holds. Where the batteries' figures cannot be put in one unit, their sizes
// cannot be compared either: each battery's own share then counts alike. Absent where a
// battery reports no such pair.
std::optional<double> together(const std::vector<fs::path>& bats, const char* part, const char* whole) {
    if (bats.empty()) return std::nullopt;
    std::vector<std::optional<Pair>> energies, charges;
    for (const auto& bat : bats) {
        energies.push_back(energy_pair(bat, part, whole));
        charges.push_back(pair_in(bat, kCharge, part, whole));
    }
    auto sum = [](const std::vector<std::optional<Pair>>& pairs) -> std::optional<double> {
        double parts = 0, wholes = 0;
        for (const auto& p : pairs) {
            if (!p) return std::nullopt;
            parts += p->part;
            wholes += p->whole;
        }
        return std::min(parts / wholes, 1.0);
    };
    if (auto share = sum(energies)) return share;
    if (auto share = sum(charges)) return share;
    double share = 0;
    for (std::size_t i = 0; i < bats.size(); ++i) {
        const auto& p = energies[i] ? energies[i] : charges[i];
        if (!p) return std::nullopt;
        share += p->part / p->whole / static_cast<double>(bats.size());
    }
    return std::min(share, 1.0);
}

// Full ÷ design capacity of all batteries together in whole percent, at most 100 as macOS
// reports it (a new battery often holds more than its design figure).
std::optional<std::uint32_t> max_capacity(const std::vector<fs::path>& bats) {
    auto share = together(bats, "full", "full_design");
    if (!share) return std::nullopt;
    return static_cast<std::uint32_t>(std::lround(100.0 * *share));
}

// The charge held in percent, at most 100: one battery's own figure; of several, what they
// hold together of what they can hold (the mean of their own figures where that is not
// known).
std::optional<std::int64_t> charge_percent(const std::vector<fs::path>& bats) {
    auto held = [&]() -> std::optional<std::int64_t> {
        auto share = together(bats, "now", "full");
        if (!share) return std::nullopt;
        return std::lround(100.0 * *share);
    };
    if (bats.size() > 1) {
        if (auto charge = held()) return charge;
    }
    std::int64_t total = 0, count = 0;
    for (const auto& bat : bats) {
        // Some drivers report a little over 100 for a full battery.
        if (auto charge = read_kernel_number(bat / "capacity"); charge && *charge >= 0) {
            total += std::min<std::int64_t>(*charge, 100);
            ++count;
        }
    }
    if (count == 0) return held();
    return (total + count / 2) / count;
}

// One status for all batteries: charging while any charges, else discharging while any
// discharges, full when all are, else the first one's.
std::string status_of(const std::vector<fs::path>& bats) {
    std::vector<std::string> each;
    for (const auto& bat : bats) each.push_back(read_kernel_line(bat / "status").value_or("Unknown"));
    for (const char* s : {"Charging", "Discharging"})
        if (std::find(each.begin(), each.end(), s) != each.end()) return s;
    if (!each.empty() && std::all_of(each.begin(), each.end(), [](const auto& s) { return s == "Full"; }))
        return "Full";
    return each.empty() ? "Unknown" : each.front();
}

}  // namespace

RunResult system_profiler_power() {
    const auto bats = batteries();
    if (bats.empty()) return RunResult{};
    nlohmann::ordered_json health = nlohmann::ordered_json::object();
    if (auto cycles = read_kernel_number(bats.front() / "cycle_count"); cycles && *cycles >= 0)
        health["sppower_battery_cycle_count"] = *cycles;
    if (auto capacity = max_capacity(bats)) {
        health["sppower_battery_max_capacity"] = *capacity;
        // 80 % of the design capacity is where a worn battery is usually due for service.
        health["sppower_battery_health"] = *capacity >= 80 ? "Normal" : "Service Recommended";
    }
    nlohmann::ordered_json info = {{"_name", "spbattery_information"}, {"sppower_battery_health_info", health}};
    if (status_of(bats) == "Charging")
        info["sppower_battery_charge_info"] = {{"sppower_battery_charging_state", "Charging"}};
    nlohmann::ordered_json items = nlohmann::ordered_json::array({info});
    if (on_mains())
        items.push_back({{"_name", "sppower_ac_charger_information"}, {"sppower_current_power_source", "AC Power"}});
    nlohmann::ordered_json out = {{"SPPowerDataType", items}};
    return stand_in_output(out.dump(2) + "\n");
}

RunResult pmset_battery() {
    const auto bats = batteries();
    if (bats.empty()) return RunResult{};
    std::string out = fmt::format("Now drawing from '{}'\n", on_mains() ? "AC Power" : "Battery Power");
    if (auto charge = charge_percent(bats)) {
        const std::string status = status_of(bats);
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
