/*
 * Gives tests real files in a throwaway folder, a temporarily changed environment and canned
 * answers in place of external programs. TempDir and ScopedEnv do their work in the constructor
 * and undo it in the destructor, so they are undone in reverse order of declaration. CannedRunner
 * is filled through answer() first; run() then looks up the joined command line and logs it for
 * the test to inspect.
 */
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so the template has to be a writable string that lives
    // until the path is taken from it.
    std::string tmpl = (fs::temp_directory_path() / "veltrane-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    // Links in the temp path are resolved here, so that paths built from it compare equal to
    // resolved ones.
    path_ = fs::canonical(tmpl);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything writable again so the removal cannot fail on a locked fixture.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The owner bits are added before the increment descends into the folder; a locked one
        // would otherwise be skipped. Links are left out because fs::permissions would change
        // their target, perhaps outside the fixture.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The old value is copied before setenv can invalidate the pointer. A variable that was set
    // but empty is restored as empty, not unset.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) setenv(name_.c_str(), value->c_str(), 1);
    else unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (previous_) setenv(name_.c_str(), previous_->c_str(), 1);
    else unsetenv(name_.c_str());
}

void make_sparse(const fs::path& p, std::uint64_t size) {
    fs::create_directories(p.parent_path());
    int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("open failed: " + p.string());
    // Growing the empty file by ftruncate leaves a hole that reads as zeros.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        throw std::runtime_error("ftruncate failed");
    }
    ::close(fd);
}

void write_file(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void set_times(const fs::path& p, std::int64_t atime_unix, std::int64_t mtime_unix) {
    timespec ts[2];
    ts[0].tv_sec = atime_unix;
    ts[0].tv_nsec = 0;
    ts[1].tv_sec = mtime_unix;
    ts[1].tv_nsec = 0;
    // A link gets the times itself; its target is left alone.
    if (utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) throw std::runtime_error("utimensat failed");
}

// With access_days 7 the access time lies 7 * 86400 + 3600 = 608400 seconds back, which still
// divides to 7 whole days.
void age_days(const fs::path& p, std::int64_t access_days, std::int64_t modify_days) {
    auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // An hour's margin keeps the whole-day figure stable while the test runs.
    set_times(p, now - access_days * 86400 - 3600, now - modify_days * 86400 - 3600);
}

void CannedRunner::answer(const std::string& command_line, std::string output, int exit_code) {
    platform::RunResult r;
    r.started = true;
    r.exit_code = exit_code;
    r.output = std::move(output);
    answers[command_line] = r;
}

platform::RunResult CannedRunner::run(const std::string& program, const std::vector<std::string>& args) {
    std::string key = program;
    for (const auto& a : args) key += " " + a;
    // Logged before the lookup, so that calls without an answer are seen too.
    calls.push_back(key);
    auto it = answers.find(key);
    if (it == answers.end()) return platform::RunResult{};
    return it->second;
}

bool running_as_root() { return geteuid() == 0; }

std::vector<std::string> listing_order(const fs::path& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    closedir(d);
    return names;
}

}  // namespace testing_support
