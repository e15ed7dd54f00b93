#pragma once
#include <functional>

#include "platform/process.h"

namespace platform {

// `ps -axo pid,%cpu,comm -r` as macOS prints it: every process, heaviest CPU share first
// (equal shares by id), the command being the path it was started with (see
// process_command). The share is measured now, from the CPU time in /proc/<pid>/stat
// before and after `pause`, over `interval_seconds` (or the longer time that really
// passed); 100 means one whole core.
// (Linux's own `ps -r` lists running processes only, and its %CPU is the average over
// each process's life.)
RunResult ps_cpu_shares(const std::function<void()>& pause, double interval_seconds);

}  // namespace platform
