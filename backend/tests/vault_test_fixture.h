#pragma once
// Shared pieces of the vault tests: a temporary home, a folder on another device, direct
// access to the database, and guards for the working folder and immutable files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/commands.h"
#include "platform/clock.h"
#include "platform/sqlite.h"
#include "test_support.h"
#include "vault/manage.h"
#include "vault/move.h"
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

}  // namespace vault_fixture
