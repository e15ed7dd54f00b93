#pragma once
// Linux stand-ins for macOS programs that Linux lacks or whose output differs. Each one
// prints the text the macOS program would print, so the callers' parsers run unchanged.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {

using StandIn = std::function<RunResult()>;

// The stand-in for exactly this program and argument list, if there is one.
std::optional<StandIn> find_stand_in(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform
