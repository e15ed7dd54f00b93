/*
 * Feeds fixed texts and numbers to the battery readers and compares the results. The first four
 * tests call single steps: picking a number out of a profile line, finding the charge in pmset
 * output, grading a record, and filling a record from profile text. The last test runs these steps
 * together through the command and through get_battery_info, with a canned runner standing in for
 * the system programs. Steps that fill a record share one BatteryInfo, so its starting values
 * decide what is reported when a text says nothing.
 */
#include <gtest/gtest.h>

#include "battery/battery_info.h"
#include "lib/commands.h"
#include "platform/process.h"
#include "test_support.h"

using namespace testing_support;

// The number is gathered from the 20 characters after the colon, and whatever lies beyond that
// window is ignored. An empty optional keeps "no number" apart from a real 0.
TEST(BatteryInspector, ExtractNumber) {
    std::string e_acute;
    // With the space before them and the 5 after, these 18 letters make exactly 20 characters but
    // 38 bytes in UTF-8, so a window counted in bytes would end before the digit.
    for (int i = 0; i < 18; ++i) e_acute += "é";
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"\"sppower_battery_cycle_count\": 123,\n", 123},
        {"key : 1 2,3", 123},  // digits apart are joined
        {"key:" + std::string(20, ' ') + "7", std::nullopt},  // starts at the 21st character
        {"key:" + std::string(19, ' ') + "7", 7},  // the 20th
        {"key:" + std::string(17, ' ') + "12345", 123},  // cut after the 20th
        {"key: " + e_acute + "5", 5},  // characters, not bytes
        {"key: 99999999999", std::nullopt},  // beyond 32 bits
        {"key: 4294967295", 4294967295u},
        {"no colon 5", std::nullopt},
        {"key: none", std::nullopt},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(battery::extract_number(text), number) << text;
}

// Digits count only when the "%" follows them directly, so the id in the first case is passed
// over. A later readable percentage replaces an earlier one: 40 and then 60 give 60, while an
// unreadable "x%" leaves the 40 standing.
TEST(BatteryInspector, ChargeFromPmset) {
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"Now drawing from 'AC Power'\n -InternalBattery-0 (id=4653155)\t85%; charging; 0:41 remaining\n", 85},
        {"Now drawing from 'Battery Power'\n", std::nullopt},
        {"Battery: 85 %\n", std::nullopt},  // the "%" follows a space
        {" -InternalBattery-0 40%; 50%\n -InternalBattery-1 60%\n", 60},
        {" -InternalBattery-0 40%\n -InternalBattery-1 x%\n", 40},
        {" 99999999999%\n", std::nullopt},
    };
    for (const auto& [text, charge] : cases) EXPECT_EQ(battery::parse_charge(text), charge) << text;
}

// Both edges of each band are tried: 90 to 100, 80 to 89 and 70 to 79. Everything else is "Poor",
// and that includes 101, so an impossible capacity is not taken for a very good one.
TEST(BatteryInspector, GradeBorders) {
    struct Case {
        std::uint32_t capacity;
        const char* grade;
    };
    for (auto c : std::vector<Case>{{100, "Excellent"},
                                    {90, "Excellent"},
                                    {89, "Good"},
                                    {80, "Good"},
                                    {79, "Fair"},
                                    {70, "Fair"},
                                    {69, "Poor"},
                                    {101, "Poor"},
                                    {0, "Poor"}}) {
        battery::BatteryInfo info;
        info.max_capacity_percent = c.capacity;
        battery::grade(info);
        EXPECT_EQ(info.health_grade, c.grade) << c.capacity;
    }
    // One record serves all four sentences, so grade must overwrite the previous recommendation
    // and leave the cycle count of 321 alone.
    battery::BatteryInfo info;
    info.cycle_count = 321;
    const std::vector<std::pair<std::uint32_t, std::string>> sentences = {
        {95, "Battery is healthy at 95% capacity with 321 cycles."},
        {85, "Battery has degraded slightly to 85% (321 cycles). Normal wear."},
        {75, "Battery at 75% capacity (321 cycles). Consider replacement within a year."},
        {101, "Battery significantly degraded at 101% (321 cycles). Replacement recommended."},
    };
    for (const auto& [capacity, sentence] : sentences) {
        info.max_capacity_percent = capacity;
        battery::grade(info);
        EXPECT_EQ(info.recommendation, sentence);
    }
}

// What the text does not supply ends as 0 cycles, 100 percent, "Unknown" and not charging.
// "Normal" wins over "Service Recommended" when both occur, a count that is not a number leaves 0,
// and "Discharging" must not be taken for "Charging".
TEST(BatteryInspector, ProfileText) {
    struct Case {
        std::string text;
        std::uint32_t cycles, capacity;
        std::string condition;
        bool charging;
    };
    const std::vector<Case> cases = {
        {R"({"sppower_battery_cycle_count" : 123, "sppower_battery_max_capacity" : 87, "health" : "Normal"})", 123, 87,
         "Normal", false},
        {R"("sppower_battery_health" : "Service Recommended", "Normal" , "state" : "Charging")", 0, 100, "Normal",
         true},
        {R"("sppower_battery_health" : "Service Recommended" "sppower_battery_cycle_count" : "lots")", 0, 100,
         "Service Recommended", false},
        {"Now drawing from 'AC Power'", 0, 100, "Unknown", true},
        {R"("sppower_battery_state" : "Discharging")", 0, 100, "Unknown", false},
        // A key without its quotes is not the key.
        {"sppower_battery_cycle_count: 5", 0, 100, "Unknown", false},
    };
    for (const auto& c : cases) {
        // A fresh record for each case keeps values found in one text from passing as defaults in
        // the next.
        battery::BatteryInfo info;
        battery::read_power_profile(c.text, info);
        EXPECT_EQ(info.cycle_count, c.cycles) << c.text;
        EXPECT_EQ(info.max_capacity_percent, c.capacity) << c.text;
        EXPECT_EQ(info.condition, c.condition) << c.text;
        EXPECT_EQ(info.is_charging, c.charging) << c.text;
    }
}

TEST(BatteryInspector, ProgramsAndDefaults) {
    {
        CannedRunner r;  // neither program can be started
        platform::ScopedRunner scoped(r);
        auto reply = lib::handle_request({"get_battery_info"});
        // pmset is still asked after the profile program has failed, and the order of the two
        // calls is fixed here.
        EXPECT_EQ(r.calls, (std::vector<std::string>{"system_profiler SPPowerDataType -json", "pmset -g batt"}));
        EXPECT_EQ(reply.json,
                  R"({"cycle_count":0,"max_capacity_percent":100,"condition":"Unknown","is_charging":false,)"
                  R"("current_charge_percent":0,"health_grade":"Excellent",)"
                  R"("recommendation":"Battery is healthy at 100% capacity with 0 cycles."})");
    }
    {
        // Charging is read from the profile only, never from pmset; a failing program's
        // output still counts.
        CannedRunner r;
        r.answer("system_profiler SPPowerDataType -json", R"({"sppower_battery_max_capacity" : 72})", 1);
        r.answer("pmset -g batt", "Now drawing from 'AC Power'\n -InternalBattery-0\t45%; charging;\n");
        platform::ScopedRunner scoped(r);
        // The profile's 72 falls in the band from 70 to 79. Were the output of the failed program
        // dropped, the default of 100 would give "Excellent" instead.
        auto info = battery::get_battery_info();
        EXPECT_FALSE(info.is_charging);
        EXPECT_EQ(info.current_charge_percent, 45u);
        EXPECT_EQ(info.health_grade, "Fair");
    }
}
