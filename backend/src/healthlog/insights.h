#pragma once
// Up to three forecasts and tips: free space running out, an app that keeps the CPU busy,
// many apps launching at login.
#include <cstdint>
#include <string>
#include <vector>

#include "healthlog/store.h"

namespace healthlog {

struct PredictiveInsight {
    std::string insight_type;
    std::string icon;
    std::string title;
    std::string detail;
    std::uint8_t confidence = 0;
};

void to_json(platform::Json& j, const PredictiveInsight& i);

// Login item names from the query's output: trimmed, split at ", ", empty pieces dropped.
std::vector<std::string> parse_login_items(const std::string& output);

// Never fails: whatever cannot be read removes the insights that depend on it.
std::vector<PredictiveInsight> get_predictive_insights(platform::TimePoint now);

}  // namespace healthlog
