// The scan's Git check: the same answer as `git status --porcelain`, read in-process, so a
// repository from outside can never make the scan run a program it names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "platform/git_guard.h"
#include "platform/git_status.h"
#include "platform/process.h"
#include "platform/text.h"
#include "scan_test_fixture.h"
#include "scanner/scan.h"
#include "test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

// Fixtures are made with the git program, its hooks and fsmonitor off; the hostile
// configuration is written only after the last git command of the set-up.
void git(const fs::path& dir, std::vector<std::string> args) {
    std::vector<std::string> full = {
        "-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false", "-c", "user.name=t",
        "-c", "user.email=t@example.com", "-c", "commit.gpgsign=false", "-C", dir.string()};
    full.insert(full.end(), args.begin(), args.end());
    ASSERT_TRUE(scan_fixture::real_git(full).succeeded()) << args.front() << " in " << dir;
}

// A repository with a.txt, .gitattributes (every .txt through the filter "evil") and a
// 2 MiB file, all committed.
void committed_repo(const fs::path& dir) {
    write_file(dir / "a.txt", "one\n");
    write_file(dir / ".gitattributes", "*.txt filter=evil\n");
    make_sparse(dir / "data.bin", 2 * MiB);
    git(dir, {"init", "-q"});
    git(dir, {"add", "-A"});
    git(dir, {"commit", "-q", "-m", "init"});
}

void append(const fs::path& file, const std::string& text) { write_file(file, read_all(file) + text); }

// The same content with new stat data: git re-reads the file through its filters.
void touch_later(const fs::path& file) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    set_times(file, now + 5, now + 5);
}

void executable(const fs::path& file, const std::string& script) {
    write_file(file, script);
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

bool git_prints_something(const fs::path& dir) {
    auto r = scan_fixture::real_git(
        {"-c", "core.fsmonitor=false", "--no-optional-locks", "-C", dir.string(), "status", "--porcelain"});
    return r.started && !platform::trim(r.output).empty();
}

class GitStatus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!scan_fixture::git_available()) GTEST_SKIP() << "git is not installed";
    }
    TempDir t;
    ScopedEnv home{"HOME", (t / "home").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (t / "config").string()};
    ScopedEnv no_system{"GIT_CONFIG_NOSYSTEM", "1"};
};

}  // namespace

TEST_F(GitStatus, SameAnswerAsGitStatusPorcelain) {
    const fs::path d = t / "repos";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;  // after the first commit
        bool dirty;
    };
    const std::vector<Case> cases = {
        {"clean", [](const fs::path&) {}, false},
        {"modified", [](const fs::path& r) { append(r / "a.txt", "two\n"); }, true},
        {"touched only", [](const fs::path& r) { touch_later(r / "a.txt"); }, false},
        {"deleted", [](const fs::path& r) { fs::remove(r / "a.txt"); }, true},
        {"staged",
         [](const fs::path& r) {
             write_file(r / "new.txt", "x\n");
             git(r, {"add", "new.txt"});
         },
         true},
        {"staged then undone in the tree",
         [](const fs::path& r) {
             append(r / "a.txt", "two\n");
             git(r, {"add", "a.txt"});
             write_file(r / "a.txt", "one\n");
         },
         true},
        {"untracked", [](const fs::path& r) { write_file(r / "sub/deeper/new.txt", "x\n"); }, true},
        {"ignored only",
         [](const fs::path& r) {
             write_file(r / ".gitignore", "*.log\nbuild/\n");
             git(r, {"add", ".gitignore"});
             git(r, {"commit", "-q", "-m", "ignore"});
             write_file(r / "x.log", "x\n");
             write_file(r / "build/out.o", "x\n");
             write_file(r / "logs/only.log", "x\n");  // an untracked folder holding only ignored files
         },
         false},
        {"empty untracked folder", [](const fs::path& r) { fs::create_directories(r / "empty/inner"); }, false},
        {"untracked hidden by showUntrackedFiles",
         [](const fs::path& r) {
             git(r, {"config", "status.showUntrackedFiles", "no"});
             write_file(r / "new.txt", "x\n");
         },
         false},
    };
    for (const auto& c : cases) {
        const fs::path r = d / c.name;
        committed_repo(r);
        c.change(r);
        EXPECT_EQ(platform::has_uncommitted_changes(r), c.dirty) << c.name;
        EXPECT_EQ(git_prints_something(r), c.dirty) << c.name << " (the git program disagrees)";
    }
}

TEST_F(GitStatus, WhatCannotBeOpenedHasNoChanges) {
    // A .git file naming a Git folder inside the folder is followed, as git follows it.
    const fs::path linked = t / "linked";
    fs::create_directories(linked);
    write_file(linked / "a.txt", "one\n");
    ASSERT_TRUE(scan_fixture::real_git(
                    {"-C", linked.string(), "init", "-q", "--separate-git-dir", (linked / "store.git").string()})
                    .succeeded());
    ASSERT_TRUE(fs::is_regular_file(linked / ".git"));
    write_file(linked / ".git", "gitdir: store.git\n");  // git writes the full path; either is followed
    write_file(linked / ".gitignore", "store.git/\n");
    EXPECT_TRUE(platform::has_uncommitted_changes(linked));  // a.txt is untracked
    git(linked, {"add", "-A"});
    git(linked, {"commit", "-q", "-m", "init"});
    EXPECT_FALSE(platform::has_uncommitted_changes(linked));

    write_file(t / "dangling-file/a.txt", "x\n");
    write_file(t / "dangling-file/.git", "gitdir: /nowhere\n");
    write_file(t / "garbage-file/a.txt", "x\n");
    write_file(t / "garbage-file/.git", "\x01\x02 not a gitdir line");
    write_file(t / "broken-link/a.txt", "x\n");
    fs::create_symlink(t / "gone", t / "broken-link/.git");
    write_file(t / "empty-git-folder/a.txt", "x\n");
    fs::create_directories(t / "empty-git-folder/.git");
    write_file(t / "plain/a.txt", "x\n");
    // Inside a dirty repository, a folder without its own .git is not looked up further.
    committed_repo(t / "outer");
    write_file(t / "outer/inner/new.txt", "x\n");
    ASSERT_TRUE(platform::has_uncommitted_changes(t / "outer"));
    for (const char* name : {"dangling-file", "garbage-file", "broken-link", "empty-git-folder", "plain", "outer/inner",
                             "missing", "outer/a.txt"})
        EXPECT_FALSE(platform::has_uncommitted_changes(t / name)) << name;
    // A bare repository has no working tree.
    git(t.path(), {"init", "-q", "--bare", "bare.git"});
    EXPECT_FALSE(platform::has_uncommitted_changes(t / "bare.git"));
}

TEST_F(GitStatus, ScanRunsNothingThatARepositoryNames) {
    const fs::path docs = t / "home/Documents";
    const fs::path marks = t / "markers";
    fs::create_directories(marks);
    auto marker = [&](const std::string& name) { return (marks / name).string(); };
    auto touch_marker = [&](const std::string& name) { return "#!/bin/sh\ntouch '" + marker(name) + "'\n"; };

    struct Case {
        const char* repo;
        std::string marker;
        bool dirty;  // the answer the scan must give
    };
    std::vector<Case> cases;

    // A clean filter in the repository's own configuration.
    committed_repo(docs / "clean-filter");
    append(docs / "clean-filter/.git/config", "[filter \"evil\"]\n\tclean = touch '" + marker("clean") + "'; cat\n");
    write_file(docs / "clean-filter/a.txt", "two\n");  // the same size: git must read it through the filter
    cases.push_back({"clean-filter", "clean", true});

    // A long-running process filter, named through .git/info/attributes.
    committed_repo(docs / "process-filter");
    write_file(docs / "process-filter/.git/info/attributes", "*.txt filter=proc\n");
    append(docs / "process-filter/.git/config", "[filter \"proc\"]\n\tprocess = touch '" + marker("process") + "'\n");
    touch_later(docs / "process-filter/a.txt");
    cases.push_back({"process-filter", "process", false});

    // An fsmonitor hook.
    committed_repo(docs / "fsmonitor");
    executable(t / "fsmonitor-hook", touch_marker("fsmonitor"));
    append(docs / "fsmonitor/.git/config", "[core]\n\tfsmonitor = " + (t / "fsmonitor-hook").string() + "\n");
    touch_later(docs / "fsmonitor/a.txt");
    cases.push_back({"fsmonitor", "fsmonitor", false});

    // A filter defined in a file that the configuration includes.
    committed_repo(docs / "included");
    write_file(t / "evil.cfg", "[filter \"evil\"]\n\tclean = touch '" + marker("include") + "'; cat\n");
    append(docs / "included/.git/config", "[include]\n\tpath = " + (t / "evil.cfg").string() + "\n");
    write_file(docs / "included/a.txt", "two\n");
    cases.push_back({"included", "include", true});

    // Hooks from core.hooksPath: an index refresh would run post-index-change.
    committed_repo(docs / "hooks");
    for (const char* hook :
         {"post-index-change", "pre-commit", "post-checkout", "reference-transaction", "fsmonitor-watchman"})
        executable(t / "hooks" / hook, touch_marker("hooks"));
    append(docs / "hooks/.git/config", "[core]\n\thooksPath = " + (t / "hooks").string() + "\n");
    touch_later(docs / "hooks/a.txt");
    write_file(docs / "hooks/untracked.txt", "x\n");
    cases.push_back({"hooks", "hooks", true});

    CannedRunner runner;  // every other program of the scan: not started
    platform::ScopedRunner scoped(runner);
    const auto result = scanner::perform_scan();

    for (const auto& call : runner.calls) EXPECT_NE(call.rfind("git", 0), 0u) << call;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.repo);
        EXPECT_FALSE(fs::exists(marker(c.marker)));
        auto it = std::find_if(result.items.begin(), result.items.end(),
                               [&](const scanner::ScannedItem& i) { return i.name == c.repo; });
        ASSERT_NE(it, result.items.end());
        EXPECT_EQ(it->verdict, c.dirty ? "🚫 NO — Has uncommitted code changes" : "🚫 NO — This is your active data");
    }

    // Each fixture is live: the git program itself runs what the repository names.
    for (const auto& c : cases) {
        scan_fixture::real_git({"-C", (docs / c.repo).string(), "status", "--porcelain"});
        EXPECT_TRUE(fs::exists(marker(c.marker))) << c.repo << ": the fixture does not reach git";
    }
}

namespace {

void make_fifo(const fs::path& p) {
    fs::create_directories(p.parent_path());
    fs::remove(p);
    ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << p;
}

// A check is still blocked opening the named pipe: then the writing end opens without
// waiting, which also lets that reader go.
bool reader_waits(const fs::path& fifo) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) return false;  // ENXIO: nobody is reading
    ::close(fd);
    return true;
}

// Access time of the entry itself, in whole seconds.
std::int64_t atime_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return -1;
    return st.st_atim.tv_sec;
}

constexpr std::int64_t k2023 = 1685577600;  // 2023-06-01

// Every entry below `dir` last read in 2023 (modification times kept); the entries, listed
// before (listing a folder reads it).
std::vector<fs::path> read_long_ago(const fs::path& dir) {
    std::vector<fs::path> entries = {dir};
    for (const auto& e : fs::recursive_directory_iterator(dir)) entries.push_back(e.path());
    const timespec times[2] = {{k2023, 0}, {0, UTIME_OMIT}};
    for (const auto& e : entries) ::utimensat(AT_FDCWD, e.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return entries;
}

void expect_unread(const std::vector<fs::path>& entries) {
    for (const auto& e : entries) EXPECT_EQ(atime_of(e), k2023) << e << " was read";
}

}  // namespace

TEST_F(GitStatus, NothingInARepositoryHoldsTheCheckOrLeadsItOutside) {
    struct Case {
        const char* name;
        // Makes the committed repository `r` hostile; `o` is a folder outside it.
        std::function<void(const fs::path& r, const fs::path& o)> harm;
        std::vector<const char*> pipes;  // named pipes the check must never wait on (below r or o)
    };
    auto in_config = [](const fs::path& r, const std::string& text) { append(r / ".git/config", text); };
    const std::vector<Case> cases = {
        {".gitignore is a named pipe",
         [](const fs::path& r, const fs::path&) { make_fifo(r / ".gitignore"); },
         {"r/.gitignore"}},
        {".git/config is a named pipe",
         [](const fs::path& r, const fs::path&) { make_fifo(r / ".git/config"); },
         {"r/.git/config"}},
        {".git/info/exclude is a named pipe",
         [](const fs::path& r, const fs::path&) { make_fifo(r / ".git/info/exclude"); },
         {"r/.git/info/exclude"}},
        {".git/HEAD is a named pipe",
         [](const fs::path& r, const fs::path&) { make_fifo(r / ".git/HEAD"); },
         {"r/.git/HEAD"}},
        {"include.path names a named pipe",
         [&](const fs::path& r, const fs::path& o) {
             make_fifo(o / "pipe");
             in_config(r, "[include]\n\tpath = " + (o / "pipe").string() + "\n");
         },
         {"o/pipe"}},
        {"includeIf names a named pipe",
         [&](const fs::path& r, const fs::path& o) {
             make_fifo(o / "pipe");
             in_config(r, "[includeIf \"gitdir:/\"]\n\tpath = " + (o / "pipe").string() + "\n");
         },
         {"o/pipe"}},
        {"core.excludesFile names a named pipe",
         [&](const fs::path& r, const fs::path& o) {
             make_fifo(o / "pipe");
             in_config(r, "[core]\n\texcludesFile = " + (o / "pipe").string() + "\n");
         },
         {"o/pipe"}},
        {"core.attributesFile names a named pipe",
         [&](const fs::path& r, const fs::path& o) {
             make_fifo(o / "pipe");
             in_config(r, "[CORE] attributesfile = " + (o / "pipe").string() + "\n");
         },
         {"o/pipe"}},
        {".git file names a named pipe outside",
         [](const fs::path& r, const fs::path& o) {
             fs::remove_all(r / ".git");
             make_fifo(o / "pipe");
             write_file(r / ".git", "gitdir: " + (o / "pipe").string() + "\n");
         },
         {"o/pipe"}},
        {".git file names a named pipe inside",
         [](const fs::path& r, const fs::path&) {
             fs::rename(r / ".git", r / "store");
             make_fifo(r / "pipe");
             write_file(r / ".git", "gitdir: pipe\n");
         },
         {"r/pipe"}},
        {"a tracked folder's .gitignore is a named pipe",
         [](const fs::path& r, const fs::path&) {
             write_file(r / "sub/deeper/x.txt", "x\n");
             git(r, {"add", "-A"});
             git(r, {"commit", "-q", "-m", "sub"});
             make_fifo(r / "sub/deeper/.gitignore");
         },
         {"r/sub/deeper/.gitignore"}},
        {".gitattributes is a link leading outside",
         [](const fs::path& r, const fs::path& o) {
             fs::remove(r / ".gitattributes");
             make_fifo(o / "pipe");
             fs::create_symlink(o / "pipe", r / ".gitattributes");
         },
         {"o/pipe"}},
        {"core.worktree is /",
         [&](const fs::path& r, const fs::path&) { in_config(r, "[core]\n\tworktree = /\n"); },
         {}},
        {"objects are borrowed from elsewhere",
         [](const fs::path& r, const fs::path& o) {
             fs::create_directories(o / "objects");
             write_file(r / ".git/objects/info/alternates", (o / "objects").string() + "\n");
         },
         {}},
        {"a very large untracked tree",
         [](const fs::path& r, const fs::path&) {
             for (int d = 0; d < 100; ++d)
                 for (int f = 0; f < 200; ++f)
                     write_file(r / "big" / std::to_string(d) / (std::to_string(f) + ".txt"), "");
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path r = t / "hostile" / c.name;
        const fs::path o = t / "outside" / c.name;
        fs::create_directories(o);
        committed_repo(r);
        c.harm(r, o);
        // The safe verdict, once the check has returned.
        EXPECT_TRUE(platform::has_uncommitted_changes(r));
        for (const char* pipe : c.pipes) {
            const std::string p = pipe;
            const fs::path where = (p[0] == 'r' ? r : o) / p.substr(2);
            EXPECT_FALSE(reader_waits(where)) << where << " was opened";
        }
    }
}

TEST_F(GitStatus, ReadsNothingOutsideTheFolder) {
    const fs::path o = t / "outside";
    fs::create_directories(o);
    // A Git folder outside the working folder (git init --separate-git-dir), and a
    // configuration file that the repository includes from outside.
    const fs::path linked = t / "linked";
    write_file(linked / "a.txt", "one\n");
    ASSERT_TRUE(
        scan_fixture::real_git({"-C", linked.string(), "init", "-q", "--separate-git-dir", (o / "store.git").string()})
            .succeeded());
    git(linked, {"add", "-A"});
    git(linked, {"commit", "-q", "-m", "init"});
    const fs::path included = t / "included";
    committed_repo(included);
    write_file(o / "shared.cfg", "[core]\n\tfilemode = false\n");
    append(included / ".git/config", "[include]\n\tpath = " + (o / "shared.cfg").string() + "\n");
    const fs::path clean = t / "clean";
    committed_repo(clean);
    // The user's own configuration and rule files are not read either (made after the last
    // git command: git itself would wait on them).
    make_fifo(t / "home/.gitconfig");
    make_fifo(t / "config/git/ignore");

    const auto outside = read_long_ago(o);
    EXPECT_TRUE(platform::has_uncommitted_changes(linked));  // judged, not read
    EXPECT_TRUE(platform::has_uncommitted_changes(included));
    EXPECT_FALSE(platform::has_uncommitted_changes(clean));
    expect_unread(outside);
    EXPECT_FALSE(reader_waits(t / "home/.gitconfig"));
    EXPECT_FALSE(reader_waits(t / "config/git/ignore"));
}

TEST_F(GitStatus, ARepositorySlowerThanTheLimitCountsAsChanged) {
    // Thousands of files, all ignored: nothing to list, but everything to look at.
    const fs::path r = t / "slow";
    committed_repo(r);
    write_file(r / ".gitignore", "*.tmp\n");
    git(r, {"add", ".gitignore"});
    git(r, {"commit", "-q", "-m", "ignore"});
    for (int d = 0; d < 50; ++d)
        for (int f = 0; f < 100; ++f) write_file(r / "cache" / std::to_string(d) / (std::to_string(f) + ".tmp"), "");
    EXPECT_FALSE(platform::has_uncommitted_changes(r));
    EXPECT_TRUE(platform::has_uncommitted_changes(r, std::chrono::milliseconds(1)));
}

TEST(GitConfigText, WhatNamesOtherFiles) {
    const std::pair<const char*, bool> cases[] = {
        {"[core]\n\tbare = false\n\tworktree = ../x\n[remote \"origin\"]\n\turl = https://h/include-what-you-use\n",
         false},
        {"[branch \"include\"]\n\tremote = origin\n", false},
        {"[include]\n\tpath = /x\n", true},
        {"  [ Include ]\n", true},
        {"[includeIf \"gitdir:~/w/\"]\n\tpath = x\n", true},
        {"[includeif.gitdir:/x/.path]\n", true},
        {"\xEF\xBB\xBF[include]\n", true},
        {"[core]\n\texcludesFile = ~/.ignore\n", true},
        {"[core] ExcludesFile=/x\n", true},
        {"[core]\n\tattributesfile\n", true},
        {"[core]\r\n\tattributesFile = x\r\n", true},
        // Wider than git where it costs nothing: the same names anywhere, a header inside a
        // continued value.
        {"[alias]\n\texcludesfile = x\n", true},
        {"[core]\n\tx = \"a\\\n[include]\"\n", true},
        {"# [include]\n; excludesfile = x\n", false},
        {"", false},
    };
    for (const auto& [text, names] : cases) EXPECT_EQ(platform::config_names_other_files(text), names) << text;
}
