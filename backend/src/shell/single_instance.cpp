#include "shell/single_instance.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/folders.h"

namespace shell {

namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr char kShow[] = "show\n";
constexpr char kShown[] = "ok\n";
// How long the first copy waits for a request already connected, and a later start between
// two attempts; the first copy's window never waits longer than this for one.
constexpr int kStepMs = 100;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The reason a folder was refused, naming the folder.
std::string about(const std::string& dir, const std::string& reason) {
    return reason.find(dir) != std::string::npos ? reason : dir + ": " + reason;
}

// An address whose path goes through the open folder: short whatever the folder's own
// path, and it cannot be led elsewhere by a link put in place of the folder.
bool address(const std::string& path, sockaddr_un& out) {
    std::memset(&out, 0, sizeof out);
    out.sun_family = AF_UNIX;
    if (path.size() >= sizeof out.sun_path) return false;
    std::memcpy(out.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The descriptor is ready for `events`, or its other end has gone.
bool wait_for(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int rc;
    do rc = ::poll(&p, 1, ms);
    while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & (events | POLLHUP | POLLERR));
}

enum class Answer { Shown, Declined, Silent };

// One request to the first copy: Declined when no one listens, or the request was let go
// without the answer (the first copy is ending, or could not show its window).
Answer ask_once(const sockaddr_un& addr, std::chrono::milliseconds patience) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Answer::Silent;
    Answer answer = Answer::Declined;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, kShow, sizeof kShow - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kShow - 1)) {
        char buffer[sizeof kShown] = {};
        if (!wait_for(fd, POLLIN, static_cast<int>(std::max<std::int64_t>(patience.count(), kStepMs))))
            answer = Answer::Silent;
        else if (::recv(fd, buffer, sizeof buffer - 1, 0) == static_cast<ssize_t>(sizeof kShown - 1) &&
                 std::memcmp(buffer, kShown, sizeof kShown - 1) == 0)
            answer = Answer::Shown;
    }
    ::close(fd);
    return answer;
}

}  // namespace

std::string instance_dir() { return (std::filesystem::path(g_get_user_runtime_dir()) / "veltrane").string(); }

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : dir_fd_(std::exchange(other.dir_fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      holds_lock_(std::exchange(other.holds_lock_, false)) {}

SingleInstance::~SingleInstance() {
    stop_answering();
    if (lock_fd_ >= 0) ::close(lock_fd_);
    if (dir_fd_ >= 0) ::close(dir_fd_);
}

std::string SingleInstance::socket_path() const {
    return "/proc/self/fd/" + std::to_string(dir_fd_) + "/" + kSocketName;
}

platform::Result<SingleInstance> SingleInstance::claim(const std::string& dir) {
    // Where there is no runtime folder, its fallback may not exist yet.
    const std::filesystem::path parent = std::filesystem::path(dir).parent_path();
    if (!parent.empty() && g_mkdir_with_parents(parent.c_str(), 0700) != 0)
        return platform::Failure{about(dir, errno_text(parent.c_str()))};
    if (auto checked = platform::ensure_private_dir(dir); !checked.ok())
        return platform::Failure{about(dir, checked.error())};
    SingleInstance self;
    self.dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (self.dir_fd_ < 0) return platform::Failure{errno_text(dir.c_str())};

    // Close-on-exec: a program the application starts must not keep the lock after it.
    self.lock_fd_ = ::openat(self.dir_fd_, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (self.lock_fd_ < 0) return platform::Failure{errno_text(kLockName)};
    if (::flock(self.lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return self;  // a later start
        return platform::Failure{errno_text(kLockName)};
    }
    self.holds_lock_ = true;
    if (auto listening = self.listen(); !listening.ok()) return platform::Failure{listening.error()};
    return self;
}

platform::Result<void> SingleInstance::listen() {
    // The lock is ours: a socket left by a copy that died goes.
    ::unlinkat(dir_fd_, kSocketName, 0);
    sockaddr_un addr;
    if (!address(socket_path(), addr)) return platform::Failure{"the socket's path is too long"};
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return platform::Failure{errno_text("socket")};
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        auto failure = platform::Failure{errno_text(kSocketName)};
        ::close(fd);
        return failure;
    }
    listen_fd_ = fd;
    return {};
}

int SingleInstance::take_requests(const std::function<bool()>& show) {
    int shown = 0;
    for (;;) {
        int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) break;
        ucred peer{};
        socklen_t len = sizeof peer;
        const bool same_user = ::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::geteuid();
        char buffer[sizeof kShow] = {};
        ssize_t n = 0;
        if (same_user && wait_for(conn, POLLIN, kStepMs)) n = ::recv(conn, buffer, sizeof buffer - 1, MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(sizeof kShow - 1) && std::memcmp(buffer, kShow, sizeof kShow - 1) == 0 &&
            show()) {
            ++shown;
            (void)::send(conn, kShown, sizeof kShown - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        ::close(conn);
    }
    return shown;
}

void SingleInstance::stop_answering() {
    if (listen_fd_ < 0) return;
    // Requests already queued are let go unanswered: their starts ask again, find no one
    // listening, and wait for the lock.
    ::unlinkat(dir_fd_, kSocketName, 0);
    ::close(listen_fd_);
    listen_fd_ = -1;
}

SingleInstance::Reached SingleInstance::ask_first_to_show(std::chrono::milliseconds patience,
                                                          const std::function<void()>& on_wait) {
    sockaddr_un addr;
    if (!address(socket_path(), addr)) return Reached::Silent;
    bool waiting = false;
    for (;;) {
        if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
            holds_lock_ = true;
            // Should listening fail, later starts wait for this copy to end instead.
            (void)listen();
            return Reached::Ended;
        }
        switch (ask_once(addr, patience)) {
            case Answer::Shown: return Reached::Shown;
            case Answer::Silent: return Reached::Silent;
            case Answer::Declined: break;
        }
        if (!waiting) {
            waiting = true;
            if (on_wait) on_wait();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
    }
}

}  // namespace shell
