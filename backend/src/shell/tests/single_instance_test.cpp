#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        char pattern[] = "/tmp/veltrane-instance-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

bool shows() { return true; }

// Answers the later starts until one asked for the window (or a long while passed).
int answer_until_asked(shell::SingleInstance& first) {
    for (int i = 0; i < 300; ++i) {
        pollfd p{first.listen_fd(), POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            if (int asked = first.take_requests(shows)) return asked;
        }
    }
    return 0;
}

// Waits until a later start's request is queued on the first copy's socket.
bool request_waiting(const shell::SingleInstance& first) {
    pollfd p{first.listen_fd(), POLLIN, 0};
    return ::poll(&p, 1, 30000) > 0;
}

using Reached = shell::SingleInstance::Reached;

// A later start's request, run on its own thread; `waiting` is set once it waits for the
// first copy to end.
std::future<Reached> ask(shell::SingleInstance& later, std::promise<void>* waiting = nullptr) {
    return std::async(std::launch::async, [&later, waiting] {
        bool told = false;
        return later.ask_first_to_show(std::chrono::seconds(30), [&] {
            EXPECT_FALSE(told) << "told twice that the wait began";
            told = true;
            if (waiting) waiting->set_value();
        });
    });
}

TEST(SingleInstance, LaterStartAsksTheFirstToShowItsWindow) {
    TempDir tmp;
    const std::string dir = (tmp.path / "runtime" / "veltrane").string();
    auto first = shell::SingleInstance::claim(dir);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(first.value().first());
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto later = shell::SingleInstance::claim(dir);
    ASSERT_TRUE(later.ok()) << later.error();
    EXPECT_FALSE(later.value().first());
    auto asked = ask(later.value());
    EXPECT_EQ(answer_until_asked(first.value()), 1);
    EXPECT_EQ(asked.get(), Reached::Shown);
    EXPECT_FALSE(later.value().first());
}

TEST(SingleInstance, TheLockGoesWithTheFirstCopy) {
    TempDir tmp;
    const std::string dir = (tmp.path / "veltrane").string();
    {
        auto first = shell::SingleInstance::claim(dir);
        ASSERT_TRUE(first.ok()) << first.error();
        ASSERT_TRUE(first.value().first());
    }
    // A socket left behind by a copy that died is replaced.
    ASSERT_TRUE(fs::exists(dir + "/instance.lock"));
    auto next = shell::SingleInstance::claim(dir);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_TRUE(next.value().first());
    auto later = shell::SingleInstance::claim(dir);
    ASSERT_TRUE(later.ok());
    auto asked = ask(later.value());
    EXPECT_EQ(answer_until_asked(next.value()), 1);
    EXPECT_EQ(asked.get(), Reached::Shown);
}

TEST(SingleInstance, OnlyAShowRequestCountsAndASilentOneDoesNotHoldTheWindow) {
    TempDir tmp;
    const std::string dir = (tmp.path / "veltrane").string();
    auto first = shell::SingleInstance::claim(dir);
    ASSERT_TRUE(first.ok()) << first.error();
    auto connect = [&](const char* text) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = dir + "/instance.sock";
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        if (*text) {
            EXPECT_GT(::send(fd, text, std::strlen(text), 0), 0);
        }
        return fd;
    };
    int silent = connect("");
    int other = connect("quit\n");
    EXPECT_EQ(first.value().take_requests(shows), 0);
    ::close(silent);
    ::close(other);
}

TEST(SingleInstance, ALaterStartWaitsForAnEndingFirstCopyAndTakesItsPlace) {
    // The first copy's window has gone while it finishes a move: a request it had not yet
    // taken, and any later one, are not answered; the later start waits for the first copy
    // to end, then holds the lock and listens in its place.
    TempDir tmp;
    const std::string dir = (tmp.path / "veltrane").string();
    std::optional<shell::SingleInstance> first;
    {
        auto claimed = shell::SingleInstance::claim(dir);
        ASSERT_TRUE(claimed.ok()) << claimed.error();
        first.emplace(std::move(claimed).value());
    }
    auto later = shell::SingleInstance::claim(dir);
    ASSERT_TRUE(later.ok()) << later.error();
    std::promise<void> waiting;
    auto asked = ask(later.value(), &waiting);
    ASSERT_TRUE(request_waiting(*first));
    first->stop_answering();
    EXPECT_EQ(first->listen_fd(), -1);
    EXPECT_FALSE(fs::exists(dir + "/instance.sock"));
    waiting.get_future().wait();
    EXPECT_FALSE(later.value().first());
    first.reset();  // the first copy ends
    EXPECT_EQ(asked.get(), Reached::Ended);
    EXPECT_TRUE(later.value().first());

    // A start after that reaches the one that took over.
    auto third = shell::SingleInstance::claim(dir);
    ASSERT_TRUE(third.ok()) << third.error();
    EXPECT_FALSE(third.value().first());
    auto shown = ask(third.value());
    EXPECT_EQ(answer_until_asked(later.value()), 1);
    EXPECT_EQ(shown.get(), Reached::Shown);
}

TEST(SingleInstance, AWindowThatCannotBeShownIsNotReportedShown) {
    // The first copy's window is going (closed, or Quit chosen) but the copy still listens:
    // the later start is not told its window was shown, and asks again.
    TempDir tmp;
    const std::string dir = (tmp.path / "veltrane").string();
    auto first = shell::SingleInstance::claim(dir);
    ASSERT_TRUE(first.ok()) << first.error();
    auto later = shell::SingleInstance::claim(dir);
    ASSERT_TRUE(later.ok()) << later.error();
    std::promise<void> waiting;
    auto asked = ask(later.value(), &waiting);
    int declined = 0;
    while (declined == 0) {
        ASSERT_TRUE(request_waiting(first.value()));
        int seen = 0;
        EXPECT_EQ(first.value().take_requests([&] { return ++seen, false; }), 0);
        declined += seen;
    }
    waiting.get_future().wait();
    EXPECT_EQ(answer_until_asked(first.value()), 1);
    EXPECT_EQ(asked.get(), Reached::Shown);
}

TEST(SingleInstance, TheFolderIsOnlyEverUsedPrivate) {
    // The folder is checked by the platform's private-folder check: a folder open to others
    // is never used as it is (closed to this user, or refused), and what is not this user's
    // folder is refused with a reason that names it.
    TempDir tmp;
    const fs::path open_dir = tmp.path / "open";
    fs::create_directory(open_dir);
    ::chmod(open_dir.c_str(), 0777);
    auto claimed = shell::SingleInstance::claim(open_dir.string());
    if (claimed.ok()) {
        struct stat st {};
        ASSERT_EQ(::stat(open_dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    } else {
        EXPECT_NE(claimed.error().find(open_dir.string()), std::string::npos) << claimed.error();
        EXPECT_FALSE(fs::exists(open_dir / "instance.lock"));
    }

    const fs::path elsewhere = tmp.path / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, tmp.path / "link");
    { std::ofstream(tmp.path / "file") << "not a folder"; }
    for (const fs::path& wrong : {tmp.path / "link", tmp.path / "file", tmp.path / "file" / "below"}) {
        auto refused = shell::SingleInstance::claim(wrong.string());
        ASSERT_FALSE(refused.ok()) << wrong;
        EXPECT_NE(refused.error().find(wrong.string()), std::string::npos) << refused.error();
    }
    EXPECT_FALSE(fs::exists(elsewhere / "instance.lock"));
}

TEST(SingleInstance, FolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root; CI runs this test as root";
    TempDir tmp;
    const fs::path theirs = tmp.path / "theirs";
    fs::create_directory(theirs);
    ::chmod(theirs.c_str(), 0700);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    auto claimed = shell::SingleInstance::claim(theirs.string());
    ASSERT_FALSE(claimed.ok());
    EXPECT_NE(claimed.error().find("belongs to another user"), std::string::npos) << claimed.error();
}

}  // namespace
