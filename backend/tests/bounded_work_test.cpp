// Work bounded in time: the caller goes on at the limit whatever the work does, and work
// stuck inside the system is left behind only up to a fixed number of threads.
#include "platform/bounded_work.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "test_support.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Lets a reader blocked opening the named pipe go; false when none was waiting.
bool release_reader(const fs::path& fifo) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Waits (boundedly) until the count of works left running reaches `n`.
bool left_running_becomes(std::size_t n) {
    for (int i = 0; i < 500 && platform::bounded_work_left_running() != n; ++i) std::this_thread::sleep_for(10ms);
    return platform::bounded_work_left_running() == n;
}

}  // namespace

TEST(BoundedWork, AnswersInTimeOrNotAtAll) {
    EXPECT_EQ(platform::run_bounded(10s, [](const std::atomic<bool>&) { return true; }), true);
    EXPECT_EQ(platform::run_bounded(10s, [](const std::atomic<bool>&) { return false; }), false);
    EXPECT_EQ(platform::run_bounded(10s, [](const std::atomic<bool>&) -> bool { throw std::runtime_error("x"); }),
              std::nullopt);
    // Work that notices the stop request ends before the caller goes on: nothing is left.
    std::atomic<bool> ended{false};
    EXPECT_EQ(platform::run_bounded(1ms,
                                    [&](const std::atomic<bool>& stop) {
                                        while (!stop) std::this_thread::sleep_for(1ms);
                                        ended = true;
                                        return false;
                                    }),
              std::nullopt);
    EXPECT_TRUE(ended);
    EXPECT_EQ(platform::bounded_work_left_running(), 0u);
}

TEST(BoundedWork, WorkStuckInTheSystemIsLeftBehindAFewAtATime) {
    TempDir t;
    std::vector<fs::path> pipes;
    for (std::size_t i = 0; i <= platform::kMaxLeftRunning; ++i) {
        pipes.push_back(t / ("pipe" + std::to_string(i)));
        ASSERT_EQ(::mkfifo(pipes.back().c_str(), 0644), 0);
    }
    // An open of a named pipe without a writer waits for ever and cannot be interrupted.
    auto open_pipe = [](const fs::path& p) {
        return [p](const std::atomic<bool>&) {
            const int fd = ::open(p.c_str(), O_RDONLY);
            if (fd >= 0) ::close(fd);
            return false;
        };
    };
    for (std::size_t i = 0; i < platform::kMaxLeftRunning; ++i)
        EXPECT_EQ(platform::run_bounded(10ms, open_pipe(pipes[i])), std::nullopt);
    EXPECT_EQ(platform::bounded_work_left_running(), platform::kMaxLeftRunning);

    // At the bound, further work is not started at all.
    EXPECT_EQ(platform::run_bounded(10s, open_pipe(pipes.back())), std::nullopt);
    EXPECT_FALSE(release_reader(pipes.back()));

    // Work left behind that ends after all counts itself out; then work runs again.
    for (std::size_t i = 0; i < platform::kMaxLeftRunning; ++i) {
        for (int tries = 0; tries < 500 && !release_reader(pipes[i]); ++tries) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(left_running_becomes(0));
    EXPECT_EQ(platform::run_bounded(10s, [](const std::atomic<bool>&) { return true; }), true);
}
