#pragma once
#include "platform/process.h"

namespace platform {

// `memory_pressure`: one line naming the level "normal", "warn" or "critical".
// From /proc/pressure/memory, the share of the last 10 s in which some task waited for
// memory ("some avg10"): below 10 % normal, below 30 % warn, else critical. Where the
// kernel keeps no pressure figures, from MemAvailable ÷ MemTotal: above 20 % normal,
// above 10 % warn, else critical. Not started when neither can be read.
RunResult memory_pressure_level();

}  // namespace platform
