#pragma once
// Work that must not hold its caller past a time limit. It runs on a thread of its own and
// the caller waits at most the limit; work that overruns is asked to stop, and when it
// does not stop soon it is left to finish alone. A thread blocked inside the system (the
// open of a named pipe, a file system that never answers) cannot be stopped at all, so at
// most kMaxLeftRunning such threads are ever left behind: while that many still run, new
// work is not started. A thread left behind never holds up the end of the process.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace platform {

inline constexpr std::size_t kMaxLeftRunning = 4;

// The work's answer; `stop` is set once the caller no longer waits for it, and the work
// should then return soon (its answer is no longer used).
using BoundedWork = std::function<bool(const std::atomic<bool>& stop)>;

// The answer of `work`, or absent when it did not answer within `limit`, could not be
// started, failed (threw), or was not started because kMaxLeftRunning overrunning works
// still run.
std::optional<bool> run_bounded(std::chrono::milliseconds limit, BoundedWork work);

// How many overrunning works are still running.
std::size_t bounded_work_left_running();

}  // namespace platform
