#pragma once
#include <functional>

#include "platform/process.h"

namespace platform {

// `top -l 1 -n 0 -stats cpu` as macOS prints its CPU line:
// "CPU usage: U% user, S% sys, I% idle", from two samples of /proc/stat with `pause`
// between them. Not started when /proc/stat cannot be read.
RunResult top_cpu_usage(const std::function<void()>& pause);

}  // namespace platform
