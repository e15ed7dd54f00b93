#pragma once
// The local Time Machine snapshots of the start-up volume, as `tmutil` lists them, with
// each one's age in calendar days and an estimate of the space they hold.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/json_fwd.h"

namespace timemachine {

struct TimeMachineSnapshot {
    std::string date;
    std::uint64_t age_days = 0;
};

struct TimeMachineInfo {
    std::vector<TimeMachineSnapshot> snapshots;
    std::uint64_t estimated_size_bytes = 0;
    std::uint32_t snapshot_count = 0;
    std::uint32_t cleanable_count = 0;
};

void to_json(platform::Json& j, const TimeMachineSnapshot& v);
void to_json(platform::Json& j, const TimeMachineInfo& v);

// Reads the text of `tmutil listlocalsnapshots /`, ages counted to the UTC date of `now`.
TimeMachineInfo parse_snapshot_listing(std::string_view output, platform::TimePoint now);

// Runs `tmutil`; an empty report when it cannot be started.
TimeMachineInfo detect_snapshots();

}  // namespace timemachine
