#pragma once
// Alerts about trouble that builds up over the last two hours of the health log.
#include <cstdint>
#include <string>
#include <vector>

#include "healthlog/store.h"

namespace healthlog {

struct ProactiveAlert {
    std::string alert_type;
    std::string severity;
    std::string title;
    std::string message;
    std::string suggestion;
    std::uint64_t detected_at = 0;
};

void to_json(platform::Json& j, const ProactiveAlert& a);

// The alerts that the rows (oldest first) call for, in rule order.
std::vector<ProactiveAlert> alerts_from(const std::vector<HealthSnapshot>& rows, std::uint64_t now_seconds);

// Never fails: a log that cannot be read gives no alerts.
std::vector<ProactiveAlert> detect_proactive_alerts(platform::TimePoint now);

}  // namespace healthlog
