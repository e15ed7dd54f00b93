#pragma once
// One running copy per user. The first start holds a lock in a folder of the user's own
// runtime folder and listens on a socket beside it; a later start finds the lock taken,
// asks the first to raise its window, and ends. A first copy whose window has gone and
// that only finishes its work stops listening: a later start then waits for it to end and
// takes its place. It works without a session bus (Xvfb, CI, a bare X session); the folder
// is the user's alone (platform::ensure_private_dir), so no one else can ask.
#include <chrono>
#include <functional>
#include <string>

#include "platform/result.h"

namespace shell {

class SingleInstance {
public:
    // Takes the lock in `dir` (made with its missing parents when missing). Fails, with the
    // reason, when the folder is not one that only this user can use, or cannot be made or
    // opened.
    static platform::Result<SingleInstance> claim(const std::string& dir);

    SingleInstance(SingleInstance&& other) noexcept;
    SingleInstance& operator=(SingleInstance&&) = delete;
    ~SingleInstance();

    // True when this process holds the lock: it is the one running copy.
    bool first() const { return holds_lock_; }

    // First copy: the socket to watch for later starts (-1 once it stopped answering).
    int listen_fd() const { return listen_fd_; }
    // First copy: answers the later starts waiting on the socket. `show` raises the window
    // for each; where it could not, the start is not told so and goes on asking. How many
    // were shown the window. Never waits for a start that has not written its request.
    int take_requests(const std::function<bool()>& show);
    // First copy, once its window has gone for good: later starts are no longer answered,
    // and wait for this process to end instead.
    void stop_answering();

    enum class Reached {
        Shown,  // the first copy raised its window
        Ended,  // the first copy has ended: this one holds the lock now and is the first
        Silent,  // the first copy took the request but did not answer within the patience
    };
    // Later start: asks the first copy to show its window. A first copy that does not listen
    // (it is ending, or starting) or declines is asked again until it answers or has ended;
    // `on_wait` is told once when that wait begins. `patience` bounds the wait for the answer
    // to a request the first copy took.
    Reached ask_first_to_show(std::chrono::milliseconds patience, const std::function<void()>& on_wait);

private:
    SingleInstance() = default;
    std::string socket_path() const;
    // With the lock taken: listens for later starts.
    platform::Result<void> listen();

    int dir_fd_ = -1;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    bool holds_lock_ = false;
};

// The folder of the lock and socket: "veltrane" in the user's runtime folder.
std::string instance_dir();

}  // namespace shell
