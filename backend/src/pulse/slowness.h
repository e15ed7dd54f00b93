#pragma once
// Why the computer is slow: five checks on one live reading and the free disk space.
#include <cstdint>
#include <optional>
#include <string_view>

#include "pulse/records.h"

namespace pulse {

// `df -k /`: the available 1024-byte blocks of the second line; absent (the disk check is
// skipped) when there is no such line, it has fewer than 4 fields, or the fourth is not a
// number.
std::optional<std::uint64_t> parse_available_blocks(std::string_view df_output);

// The checks in order: processor, memory, temperature, disk space (only with a figure),
// uptime; then the paragraph.
WhySlowAnswer diagnose(const SystemPulse& reading, std::optional<std::uint64_t> available_blocks);

// One live reading, then `df -k /`.
WhySlowAnswer why_is_my_mac_slow();

}  // namespace pulse
