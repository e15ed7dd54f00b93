#pragma once
// Running external programs: by name on the search path, never through a shell.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct RunResult {
    bool started = false;  // false: could not be started (or was killed after the time-out)
    std::optional<int> exit_code;  // set when the program exited normally
    std::string output;  // standard output, UTF-8 with invalid bytes replaced

    bool succeeded() const { return started && exit_code && *exit_code == 0; }
};

// The seam that tests replace with canned outputs.
class Runner {
public:
    virtual ~Runner() = default;
    virtual RunResult run(const std::string& program, const std::vector<std::string>& args) = 0;
};

// Runs real child processes: empty standard input, standard error discarded, a time-out
// after which the child is killed and the run counts as not started. Programs whose
// Linux form differs from the macOS one are answered by a stand-in (see stand_ins.h).
class SystemRunner : public Runner {
public:
    explicit SystemRunner(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    RunResult run(const std::string& program, const std::vector<std::string>& args) override;
    // Runs the real program, bypassing the stand-ins.
    RunResult run_real(const std::string& program, const std::vector<std::string>& args);

private:
    std::chrono::milliseconds timeout_;
};

// The runner every module uses. Tests swap it with ScopedRunner.
Runner& runner();
RunResult run(const std::string& program, const std::vector<std::string>& args);

class ScopedRunner {
public:
    explicit ScopedRunner(Runner& r);
    ~ScopedRunner();
    ScopedRunner(const ScopedRunner&) = delete;
    ScopedRunner& operator=(const ScopedRunner&) = delete;

private:
    Runner* previous_;
};

}  // namespace platform
