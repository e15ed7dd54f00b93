#pragma once
// Shared pieces of the vault tests: a temporary home, a folder on another device, direct
// access to the database, and guards for the working folder and immutable files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/commands.h"
#include "platform/clock.h"
#include "platform/sqlite.h"
#include "platform/tree_copy.h"
#include "test_support.h"
#include "vault/manage.h"
#include "vault/move.h"
#include "vault/steps.h"
#include "vault/store.h"

namespace vault_fixture {

using namespace testing_support;
using platform::TimePoint;
using std::chrono::seconds;

inline const TimePoint kMoveTime{seconds(1768469400)};  // 2026-01-15T09:30:00 UTC

inline std::vector<std::string> vault_entries(const fs::path& home) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home / ".veltrane/vault", ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

inline void exec_sql(const fs::path& home, const std::string& sql) {
    auto db = std::get<platform::sql::Database>(platform::sql::Database::open((home / ".veltrane/vault.db").string()));
    ASSERT_FALSE(db.exec(sql)) << sql;
}

inline std::vector<vault::VaultItem> rows() { return vault::list_vault().value(); }

// A folder on /dev/shm, which is another device than the temporary home here.
class OtherVolume {
public:
    OtherVolume() {
        std::string tmpl = "/dev/shm/veltrane-test-XXXXXX";
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~OtherVolume() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    bool usable_against(const fs::path& home) const {
        struct stat a {
        }, b{};
        return !path_.empty() && ::stat(path_.c_str(), &a) == 0 && ::stat(home.c_str(), &b) == 0 &&
               a.st_dev != b.st_dev;
    }
    fs::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    fs::path path_;
};

// A temporary home with the vault's clock pinned.
class VaultHomeTest : public ::testing::Test {
protected:
    TempDir home;
    ScopedEnv env{"HOME", home.path().string()};
    ScopedEnv xdg{"XDG_DATA_HOME", (home.path() / ".local/share").string()};
    platform::ScopedClock clock{kMoveTime};

    void init() { ASSERT_EQ(error_of(vault::init_vault()), std::nullopt); }

    lib::Reply move(const fs::path& path, std::uint64_t days = 14, const std::string& category = "Downloads") {
        return lib::handle_request(
            {"vault_move", platform::Json{{"path", path.string()}, {"retentionDays", days}, {"category", category}}});
    }
    fs::path vault() const { return home.path() / ".veltrane/vault"; }
    vault::VaultItem moved(const fs::path& path, std::uint32_t days = 14) {
        auto r = vault::move_to_vault(path.string(), days, "Downloads");
        if (!r.ok()) ADD_FAILURE() << r.error();
        return r.value();
    }
};

// A test run twice: with its items beside the vault, and on another device (skipped where
// /dev/shm is not one). `place` is where the items live.
enum class Volume { Same, Other };

class OnEachVolume : public VaultHomeTest, public ::testing::WithParamInterface<Volume> {
protected:
    OtherVolume other;
    void SetUp() override {
        if (GetParam() == Volume::Other && !other.usable_against(home.path()))
            GTEST_SKIP() << "/dev/shm is not another device here";
        init();
    }
    fs::path place(const std::string& rel) const { return GetParam() == Volume::Same ? home / rel : other / rel; }
};

// The names of OnEachVolume's two runs, for INSTANTIATE_TEST_SUITE_P.
inline std::string volume_name(const ::testing::TestParamInfo<Volume>& p) {
    return p.param == Volume::Same ? "SameVolume" : "OtherVolume";
}

// Runs with another working folder for its lifetime.
class ScopedCwd {
public:
    explicit ScopedCwd(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedCwd() {
        std::error_code ec;
        fs::current_path(previous_, ec);
    }

private:
    fs::path previous_;
};

// Marks a file immutable, so that not even root can remove it, for the guard's lifetime;
// where the file system or the container refuses the flag, ok() is false.
class ScopedImmutable {
public:
    explicit ScopedImmutable(fs::path p) : path_(std::move(p)) { ok_ = set(true); }
    ~ScopedImmutable() {
        if (ok_) set(false);
    }
    bool ok() const { return ok_; }

private:
    bool set(bool on) {
        int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    fs::path path_;
    bool ok_ = false;
};

// A vault command run in a child process, as another running copy of the application runs
// it. The child starts on go(); at its `stop_at`-th step (the vault's named steps and every
// file or folder a copy makes, counted together, or only the vault's steps named `only`;
// 0: never) it is killed, or it waits there until resume().
class CommandChild {
public:
    enum class At { Kill, Pause };
    CommandChild(const std::function<bool()>& command, int stop_at = 0, At at = At::Kill, const char* only = nullptr) {
        int down[2], up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(down[1]);
            ::close(up[0]);
            char c;
            if (::read(down[0], &c, 1) != 1) ::_exit(3);
            int steps = 0;
            auto counted = [&] {
                if (++steps != stop_at) return;
                if (at == At::Kill) ::raise(SIGKILL);
                if (::write(up[1], "p", 1) != 1 || ::read(down[0], &c, 1) != 1) ::_exit(3);
            };
            vault::set_step_hook([&](const char* name) {
                if (!only || std::string(name) == only) counted();
            });
            if (!only) platform::set_copy_hook(counted);
            ::_exit(command() ? 0 : 1);
        }
        ::close(down[0]);
        ::close(up[1]);
        to_child_ = down[1];
        from_child_ = up[0];
    }
    ~CommandChild() {
        if (to_child_ >= 0) ::close(to_child_);
        if (from_child_ >= 0) ::close(from_child_);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    bool started() const { return pid_ > 0; }
    void go() { ASSERT_EQ(::write(to_child_, "g", 1), 1); }
    // Waits until the child stands at its pause; false when it ended without getting there.
    bool paused() {
        char c;
        return ::read(from_child_, &c, 1) == 1;
    }
    void resume() { ASSERT_EQ(::write(to_child_, "r", 1), 1); }
    void kill() { ::kill(pid_, SIGKILL); }
    // Absent when the child was killed; otherwise whether its command succeeded.
    std::optional<bool> wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        if (!WIFEXITED(status)) return std::nullopt;
        return WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    bool reaped_ = false;
};

// Runs `body` in a child process with mounts of its own, so that bind mounts it makes are
// seen by nobody else and go with it. The lines `body` returns are failures, reported here.
// False (nothing run) where mounts cannot be made: without root.
inline bool in_own_mounts(const std::function<std::vector<std::string>()>& body) {
    if (!running_as_root()) return false;
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        std::string out;
        for (const auto& line : body()) out += line + "\n";
        for (std::size_t done = 0; done < out.size();) {
            ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return false;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child with its own mounts did not end well";
    std::size_t start = 0;
    for (std::size_t nl; (nl = report.find('\n', start)) != std::string::npos; start = nl + 1)
        ADD_FAILURE() << report.substr(start, nl - start);
    return true;
}

// Collects failures inside a child of in_own_mounts: `check(condition, what)`.
struct ChildChecks {
    std::vector<std::string> failures;
    void check(bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    }
    void equal(const std::string& got, const std::string& want, const std::string& what) {
        if (got != want) failures.push_back(what + ": got \"" + got + "\", want \"" + want + "\"");
    }
};

}  // namespace vault_fixture
