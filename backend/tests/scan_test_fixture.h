#pragma once
// Shared pieces of the storage-scan tests: repositories made at test time and a runner
// that answers the system probes from a table but runs git for real.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.h"
#include "test_support.h"

namespace scan_fixture {

namespace fs = std::filesystem;

inline platform::RunResult real_git(const std::vector<std::string>& args) {
    return platform::SystemRunner().run_real("git", args);
}

inline bool git_available() { return real_git({"--version"}).succeeded(); }

// A repository whose files so far are committed; `dirty` then adds an untracked file.
inline void make_repo(const fs::path& dir, bool dirty) {
    testing_support::write_file(dir / "README.md", "hello\n");
    const std::string d = dir.string();
    ASSERT_TRUE(real_git({"-C", d, "init", "-q"}).succeeded());
    ASSERT_TRUE(real_git({"-C", d, "add", "-A"}).succeeded());
    ASSERT_TRUE(real_git({"-C", d, "-c", "user.name=t", "-c", "user.email=t@example.com", "-c", "commit.gpgsign=false",
                          "commit", "-q", "-m", "init"})
                    .succeeded());
    if (dirty) testing_support::write_file(dir / "notes.txt", "changed\n");
}

// Canned answers for every program but git, which runs for real (git probes run on pool
// workers, so their calls are recorded under a lock).
class GitForwardingRunner : public testing_support::CannedRunner {
public:
    std::mutex git_lock;
    std::vector<std::string> git_calls;

    platform::RunResult run(const std::string& program, const std::vector<std::string>& args) override {
        if (program == "git") {
            std::string key = program;
            for (const auto& a : args) key += " " + a;
            {
                std::lock_guard<std::mutex> hold(git_lock);
                git_calls.push_back(key);
            }
            return real_git(args);
        }
        return CannedRunner::run(program, args);
    }
};

using testing_support::listing_order;

}  // namespace scan_fixture
