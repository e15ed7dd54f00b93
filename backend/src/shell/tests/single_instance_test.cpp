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
#include <future>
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

// Answers the later starts until one asked for the window (or a long while passed).
int answer_until_asked(shell::SingleInstance& first) {
    for (int i = 0; i < 300; ++i) {
        pollfd p{first.listen_fd(), POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            if (int asked = first.take_requests()) return asked;
        }
    }
    return 0;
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
    auto asked =
        std::async(std::launch::async, [&] { return later.value().ask_first_to_show(std::chrono::seconds(30)); });
    EXPECT_EQ(answer_until_asked(first.value()), 1);
    EXPECT_TRUE(asked.get());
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
    auto asked =
        std::async(std::launch::async, [&] { return later.value().ask_first_to_show(std::chrono::seconds(30)); });
    EXPECT_EQ(answer_until_asked(next.value()), 1);
    EXPECT_TRUE(asked.get());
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
    EXPECT_EQ(first.value().take_requests(), 0);
    ::close(silent);
    ::close(other);
}

TEST(SingleInstance, FolderOpenToOthersIsClosedAndALinkIsRefused) {
    TempDir tmp;
    const fs::path open_dir = tmp.path / "open";
    fs::create_directory(open_dir);
    ::chmod(open_dir.c_str(), 0777);
    auto claimed = shell::SingleInstance::claim(open_dir.string());
    ASSERT_TRUE(claimed.ok()) << claimed.error();
    struct stat st {};
    ASSERT_EQ(::stat(open_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const fs::path elsewhere = tmp.path / "elsewhere";
    fs::create_directory(elsewhere);
    fs::create_directory_symlink(elsewhere, tmp.path / "link");
    EXPECT_FALSE(shell::SingleInstance::claim((tmp.path / "link").string()).ok());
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
