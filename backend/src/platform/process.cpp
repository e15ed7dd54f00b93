#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/stand_ins.h"
#include "platform/text.h"

extern char** environ;

namespace platform {

namespace {

Runner* g_runner = nullptr;

SystemRunner& default_runner() {
    static SystemRunner r;
    return r;
}

}  // namespace

SystemRunner::SystemRunner(std::chrono::milliseconds timeout) : timeout_(timeout) {}

RunResult SystemRunner::run(const std::string& program, const std::vector<std::string>& args) {
    if (auto stand_in = find_stand_in(program, args)) return (*stand_in)();
    return run_real(program, args);
}

RunResult SystemRunner::run_real(const std::string& program, const std::vector<std::string>& args) {
    RunResult result;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The application's environment, except that no child may stop to ask at a terminal
    // (git probes run in folders that came from outside).
    std::vector<char*> envp;
    static const char kNoPrompt[] = "GIT_TERMINAL_PROMPT=0";
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "GIT_TERMINAL_PROMPT=", 20) != 0) envp.push_back(*e);
    envp.push_back(const_cast<char*>(kNoPrompt));
    envp.push_back(nullptr);

    // Each child leads a process group of its own, so that a time-out ends whatever it
    // started as well (a helper it left running would otherwise outlive the run).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return result;
    }

    std::string bytes;
    char buf[65536];
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    bool timed_out = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        int pr = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (pr < 0 && errno == EINTR) continue;
        if (pr == 0) continue;
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);

    int status = 0;
    if (timed_out) {
        // A hung child must not freeze the application: kill its whole group and report it
        // as not started. The child is not reaped yet, so its group id cannot be reused.
        kill(-pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        return RunResult{};
    }
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) break;
    }
    result.started = true;
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.output = lossy_utf8(bytes);
    return result;
}

Runner& runner() { return g_runner ? *g_runner : default_runner(); }

RunResult run(const std::string& program, const std::vector<std::string>& args) { return runner().run(program, args); }

ScopedRunner::ScopedRunner(Runner& r) : previous_(g_runner) { g_runner = &r; }
ScopedRunner::~ScopedRunner() { g_runner = previous_; }

}  // namespace platform
