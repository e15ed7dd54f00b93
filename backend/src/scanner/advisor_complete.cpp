// Second stage of the advisor: picks the completion rule for the verdict's safety class
// and writes the eleven advice fields; the ten fields of the first stage stay as they are.
#include <algorithm>

#include "scanner/advisor.h"
#include "scanner/advisor_tables.h"

namespace scanner {

using namespace advisor_detail;

namespace advisor_detail {

const CompletionRule& completion_rule(Safety safety, const Facts& f) {
    const CompletionRule* fallback = nullptr;
    for (const auto& rule : completion_rules()) {
        if (rule.group != safety) continue;
        if (f.holds(rule.when)) return rule;
        fallback = &rule;
    }
    // Every group ends with an unconditional rule, so this is not reached.
    return *fallback;
}

}  // namespace advisor_detail

namespace {

// Share of passed checks in percent, truncated, never above 99; no checks gives 99.
std::uint8_t confidence_of(const CompletionRule& rule, const Facts& f) {
    if (rule.checks.empty()) return 99;
    std::size_t passed = 0;
    for (const auto& c : rule.checks)
        if (f.holds(c)) ++passed;
    double ratio = static_cast<double>(passed) / static_cast<double>(rule.checks.size()) * 100.0;
    ratio = std::clamp(ratio, 0.0, 255.0);
    return std::min<std::uint8_t>(static_cast<std::uint8_t>(ratio), 99);
}

}  // namespace

ItemIntel fill_advisor_fields(ItemIntel intel, const std::string& path, const std::string& category,
                              const SharedSystemState& state, const DirScanResult* walk) {
    if (!intel.recommendation.empty()) return intel;
    const Facts f(path, category, state, walk);
    const CompletionRule& rule = completion_rule(intel.safety, f);

    intel.recommendation = rule.recommendation;
    intel.action_label = rule.action_label;
    intel.risk_level = f.text(rule.risk_level);
    intel.time_to_rebuild = rule.time_to_rebuild;
    intel.side_effects = f.text(rule.side_effects);
    intel.evidence.clear();
    for (const auto& line : rule.evidence) intel.evidence.push_back(f.text(line));
    intel.confidence = confidence_of(rule, f);
    intel.why_here = f.text(rule.why_here);
    intel.reasoning.clear();
    for (const auto& line : rule.reasoning) intel.reasoning.push_back(f.text(line));
    intel.why_recommended = rule.why_recommended;
    intel.what_if_wrong = rule.what_if_wrong;
    return intel;
}

}  // namespace scanner
