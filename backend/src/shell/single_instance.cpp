#include "shell/single_instance.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

namespace shell {

namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr char kShow[] = "show\n";
constexpr char kShown[] = "ok\n";
// How long the first copy waits for a request already connected, and a later start for
// each step; the first copy's window never waits longer than this for one.
constexpr int kStepMs = 100;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// An address whose path goes through the open folder: short whatever the folder's own
// path, and it cannot be led elsewhere by a link put in place of the folder.
bool address(const std::string& path, sockaddr_un& out) {
    std::memset(&out, 0, sizeof out);
    out.sun_family = AF_UNIX;
    if (path.size() >= sizeof out.sun_path) return false;
    std::memcpy(out.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool wait_for(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int rc;
    do rc = ::poll(&p, 1, ms);
    while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & events);
}

}  // namespace

std::string instance_dir() { return (std::filesystem::path(g_get_user_runtime_dir()) / "veltrane").string(); }

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : dir_fd_(std::exchange(other.dir_fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)) {}

SingleInstance::~SingleInstance() {
    if (listen_fd_ >= 0) {
        ::unlinkat(dir_fd_, kSocketName, 0);
        ::close(listen_fd_);
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);
    if (dir_fd_ >= 0) ::close(dir_fd_);
}

std::string SingleInstance::socket_path() const {
    return "/proc/self/fd/" + std::to_string(dir_fd_) + "/" + kSocketName;
}

platform::Result<SingleInstance> SingleInstance::claim(const std::string& dir) {
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return platform::Failure{errno_text(dir.c_str())};
    SingleInstance self;
    self.dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (self.dir_fd_ < 0) return platform::Failure{errno_text(dir.c_str())};
    struct stat st {};
    if (::fstat(self.dir_fd_, &st) != 0) return platform::Failure{errno_text(dir.c_str())};
    if (st.st_uid != ::geteuid()) return platform::Failure{dir + " belongs to another user"};
    // Ours: only we may reach the socket.
    if ((st.st_mode & 077) != 0 && ::fchmod(self.dir_fd_, 0700) != 0) return platform::Failure{errno_text(dir.c_str())};

    // Close-on-exec: a program the application starts must not keep the lock after it.
    self.lock_fd_ = ::openat(self.dir_fd_, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (self.lock_fd_ < 0) return platform::Failure{errno_text(kLockName)};
    if (::flock(self.lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return self;  // a later start
        return platform::Failure{errno_text(kLockName)};
    }

    // The lock is ours: a socket left by a copy that died goes.
    ::unlinkat(self.dir_fd_, kSocketName, 0);
    sockaddr_un addr;
    if (!address(self.socket_path(), addr)) return platform::Failure{"the socket's path is too long"};
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return platform::Failure{errno_text("socket")};
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        auto failure = platform::Failure{errno_text(kSocketName)};
        ::close(fd);
        return failure;
    }
    self.listen_fd_ = fd;
    return self;
}

int SingleInstance::take_requests() {
    int asked = 0;
    for (;;) {
        int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) break;
        ucred peer{};
        socklen_t len = sizeof peer;
        const bool same_user = ::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::geteuid();
        char buffer[sizeof kShow] = {};
        ssize_t n = 0;
        if (same_user && wait_for(conn, POLLIN, kStepMs)) n = ::recv(conn, buffer, sizeof buffer - 1, MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(sizeof kShow - 1) && std::memcmp(buffer, kShow, sizeof kShow - 1) == 0) {
            ++asked;
            (void)::send(conn, kShown, sizeof kShown - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        ::close(conn);
    }
    return asked;
}

bool SingleInstance::ask_first_to_show(std::chrono::milliseconds patience) {
    sockaddr_un addr;
    if (!address(socket_path(), addr)) return false;
    const auto give_up = std::chrono::steady_clock::now() + patience;
    // The first copy may hold the lock a moment before it listens: try again until then.
    for (;;) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        bool answered = false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::send(fd, kShow, sizeof kShow - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kShow - 1)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
            char buffer[sizeof kShown] = {};
            if (wait_for(fd, POLLIN, static_cast<int>(std::max<std::int64_t>(left.count(), kStepMs))))
                answered = ::recv(fd, buffer, sizeof buffer - 1, 0) == static_cast<ssize_t>(sizeof kShown - 1) &&
                           std::memcmp(buffer, kShown, sizeof kShown - 1) == 0;
            ::close(fd);
            return answered;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
    }
}

}  // namespace shell
