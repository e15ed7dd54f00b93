#pragma once
// Shared fixtures: a temporary folder that is removed afterwards, HOME pointed at it,
// sparse files of exact sizes and a canned process runner.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/result.h"

namespace testing_support {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    fs::path path_;
};

// Sets an environment variable for the guard's lifetime (unset when value is absent).
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A file of exactly `size` bytes without using disk space (a sparse file).
void make_sparse(const fs::path& p, std::uint64_t size);
// A file with the given content, parent folders created.
void write_file(const fs::path& p, const std::string& content);
// The whole content of a file ("" when it cannot be read).
std::string read_all(const fs::path& p);
// Sets access and modification times to `days` days before now (or the given seconds).
void set_times(const fs::path& p, std::int64_t atime_unix, std::int64_t mtime_unix);
void age_days(const fs::path& p, std::int64_t access_days, std::int64_t modify_days);

// Answers programs from a table keyed by "program arg1 arg2"; unknown ones are not started.
class CannedRunner : public platform::Runner {
public:
    std::map<std::string, platform::RunResult> answers;
    std::vector<std::string> calls;

    void answer(const std::string& command_line, std::string output, int exit_code = 0);
    platform::RunResult run(const std::string& program, const std::vector<std::string>& args) override;
};

bool running_as_root();

// The entries of a folder in the order the C library's directory stream lists them.
std::vector<std::string> listing_order(const fs::path& dir);

// The error text of a result, or nothing when it succeeded.
template <class T>
std::optional<std::string> error_of(const platform::Result<T>& result) {
    if (result.ok()) return std::nullopt;
    return result.error();
}

}  // namespace testing_support
