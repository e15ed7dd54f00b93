#pragma once
// One running copy per user. The first start holds a lock in a folder of the user's own
// runtime folder and listens on a socket beside it; a later start finds the lock taken,
// asks the first to raise its window, and ends. It works without a session bus (Xvfb, CI,
// a bare X session); the folder is the user's alone (0700), so no one else can ask.
#include <chrono>
#include <string>

#include "platform/result.h"

namespace shell {

class SingleInstance {
public:
    // Takes the lock in `dir` (made with mode 0700 when missing). Fails when the folder
    // cannot be made or opened, belongs to another user, or is a link.
    static platform::Result<SingleInstance> claim(const std::string& dir);

    SingleInstance(SingleInstance&& other) noexcept;
    SingleInstance& operator=(SingleInstance&&) = delete;
    ~SingleInstance();

    // True when this process holds the lock: it is the one running copy.
    bool first() const { return listen_fd_ >= 0; }

    // First copy: the socket to watch for later starts.
    int listen_fd() const { return listen_fd_; }
    // First copy: answers the later starts waiting on the socket; how many asked for the
    // window. Never waits for a start that has not written its request.
    int take_requests();

    // Later start: asks the first copy to show its window and waits up to `patience` for it
    // to say so; false when it never answered.
    bool ask_first_to_show(std::chrono::milliseconds patience);

private:
    SingleInstance() = default;
    std::string socket_path() const;

    int dir_fd_ = -1;
    int lock_fd_ = -1;
    int listen_fd_ = -1;
};

// The folder of the lock and socket: "veltrane" in the user's runtime folder.
std::string instance_dir();

}  // namespace shell
