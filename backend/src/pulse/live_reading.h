#pragma once
// One live reading of the machine, from its command-line programs run one after another.
#include "pulse/records.h"

namespace pulse {

// Never fails: a program that cannot be started or prints nothing usable leaves its
// figure at the default.
SystemPulse get_pulse_macos();

}  // namespace pulse
