#include "platform/bounded_work.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// How long work that was asked to stop is waited for before it is left behind: long
// enough for work that checks its flag to end and tidy up first.
constexpr std::chrono::seconds kStopGrace{1};

// Trivially destructible, so a thread left behind may still count itself out while the
// process ends.
std::atomic<std::size_t> left_running{0};

struct Shared {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::optional<bool> answer;  // absent when the work failed
    bool left_behind = false;
    std::atomic<bool> stop{false};
};

}  // namespace

std::optional<bool> run_bounded(std::chrono::milliseconds limit, BoundedWork work) {
    if (left_running.load() >= kMaxLeftRunning) return std::nullopt;
    auto shared = std::make_shared<Shared>();
    std::thread thread;
    try {
        thread = std::thread([shared, work = std::move(work)] {
            std::optional<bool> answer;
            try {
                answer = work(shared->stop);
            } catch (...) {}
            std::lock_guard<std::mutex> hold(shared->lock);
            shared->done = true;
            shared->answer = answer;
            if (shared->left_behind) left_running.fetch_sub(1);
            shared->ended.notify_all();
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }

    std::unique_lock<std::mutex> hold(shared->lock);
    const bool in_time = shared->ended.wait_for(hold, limit, [&] { return shared->done; });
    if (!in_time) {
        shared->stop = true;
        shared->ended.wait_for(hold, kStopGrace, [&] { return shared->done; });
    }
    if (shared->done) {
        const std::optional<bool> answer = shared->answer;
        hold.unlock();
        thread.join();
        if (!in_time) return std::nullopt;
        return answer;
    }
    shared->left_behind = true;
    left_running.fetch_add(1);
    hold.unlock();
    thread.detach();
    return std::nullopt;
}

std::size_t bounded_work_left_running() { return left_running.load(); }

}  // namespace platform
