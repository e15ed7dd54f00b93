/*
 * Puts a reading into words: one-word states for load and heat, and a short paragraph. The
 * paragraph is a list of sentences, one or two on the processor and then at most one each on
 * memory and temperature, joined at the end. The load limits of 10, 30, 60 and 85 recur in
 * overall_state() and summary(), so a change to one belongs in both.
 */
#include "pulse/summary.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/text.h"

namespace pulse {

// Memory can lift the state no further than "Working": 5 % CPU with 60 % memory is "Light", with
// 75 % "Working". From 30 % CPU on, memory no longer counts.
std::string overall_state(double cpu, double memory) {
    if (cpu < 10 && memory < 50) return "Idle";
    if (cpu < 30 && memory < 70) return "Light";
    if (cpu < 60) return "Working";
    if (cpu < 85) return "Heavy";
    return "Maxed";
}

// A limit belongs to the warmer state: exactly 50 is "Warm", exactly 90 "Critical".
std::string thermal_state(std::optional<double> t) {
    if (!t) return "Unknown";
    if (*t < 50) return "Cool";
    if (*t < 70) return "Warm";
    if (*t < 90) return "Hot";
    return "Critical";
}

std::string summary(double cpu, double memory, std::optional<double> t, const std::vector<ProcessCpu>& top) {
    std::vector<std::string> sentences;
    // Expects the heaviest process first, since this one is named as the main consumer.
    const ProcessCpu* first = top.empty() ? nullptr : &top.front();
    if (cpu < 10) {
        sentences.push_back("Your computer is basically resting right now.");
    } else if (cpu < 30) {
        sentences.push_back("Light activity — everything is running smoothly.");
    } else if (cpu < 60) {
        sentences.push_back(first ? fmt::format("Moderate activity. {} is using most of the processing power ({}%).",
                                                platform::quoted_name(first->name),
                                                platform::fixed(first->cpu_percent, 0))
                                  : "Moderate activity across multiple apps.");
    } else if (cpu < 85) {
        // Without a named process the sentence keeps only its opening words.
        sentences.push_back(
            first ? fmt::format("Your computer is working hard. {} is demanding a lot of attention ({}% CPU).",
                                platform::quoted_name(first->name), platform::fixed(first->cpu_percent, 0))
                  : "Your computer is working hard.");
    } else {
        sentences.push_back("Your computer is at maximum capacity right now.");
        if (first) sentences.push_back(fmt::format("{} is the main reason.", platform::quoted_name(first->name)));
    }

    // Exactly 85 still counts as elevated, and up to 70 nothing is said.
    if (memory > 85)
        sentences.push_back(
            "Memory is very tight — your Mac may start using disk as overflow, which slows everything down.");
    else if (memory > 70) sentences.push_back("Memory usage is elevated but manageable.");

    // These limits differ from those of thermal_state(): 88 degrees is "Hot" there and "high"
    // here. Without a temperature no sentence is added.
    if (t && *t > 85)
        sentences.push_back(fmt::format(
            "CPU temperature is high ({}°C) — the fan should be running to cool things down.", platform::fixed(*t, 0)));
    else if (t && *t > 70)
        sentences.push_back(fmt::format("Temperature is warm ({}°C) but within normal range.", platform::fixed(*t, 0)));

    return fmt::format("{}", fmt::join(sentences, " "));
}

}  // namespace pulse
