// The folder copy that the vault and the archive share.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <fstream>
#include <sstream>

#include "test_support.h"
#include "platform/file_ops.h"
#include "vault/folder_tools.h"

namespace {

using namespace testing_support;

// The links point outside the source tree, so the copy has to hold real folders and files in their
// place, while mode, modification time and extended attribute are checked on the plain file.
TEST(FolderCopy, LinksAreCopiedAsWhatTheyPointToWithTheFilesAttributes) {
    TempDir dir;
    write_file(dir / "src/plain.txt", "plain");
    write_file(dir / "outside/folder/inner.txt", "inner");
    write_file(dir / "outside/file.txt", "target");
    fs::create_directory_symlink(dir / "outside/folder", dir / "src/folder-link");
    fs::create_symlink(dir / "outside/file.txt", dir / "src/file-link");
    ::chmod((dir / "src/plain.txt").c_str(), 0640);
    // The two times differ so that a copy which mixed them up would fail the st_mtim check below,
    // which expects 1500000000.
    set_times(dir / "src/plain.txt", 1600000000, 1500000000);
    // Not every file system takes user attributes; where setting one fails, the attribute check
    // below is skipped rather than failed.
    bool xattrs = ::setxattr((dir / "src/plain.txt").c_str(), "user.veltrane", "v", 1, 0) == 0;

    // Neither dst nor dst/nested exists yet, so the copy has to make the missing parent as well.
    ASSERT_EQ(error_of(vault::copy_dir_recursive(dir / "src", dir / "dst/nested")), std::nullopt);
    // symlink_status does not follow links; a plain is_directory on the path would also be true
    // for a link to a folder.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir / "dst/nested/folder-link")));
    EXPECT_EQ(read_all(dir / "dst/nested/folder-link/inner.txt"), "inner");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "dst/nested/file-link")));
    EXPECT_EQ(read_all(dir / "dst/nested/file-link"), "target");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "dst/nested/plain.txt").c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    if (xattrs) {
        char value[4] = {};
        EXPECT_EQ(::getxattr((dir / "dst/nested/plain.txt").c_str(), "user.veltrane", value, sizeof value), 1);
        EXPECT_EQ(value[0], 'v');
    }
}

TEST(FolderCopy, ExistingDestinationIsCopiedIntoAndALinkThereIsReplacedNotWrittenThrough) {
    TempDir dir;
    write_file(dir / "src/same.txt", "new");
    write_file(dir / "src/via-link.txt", "new");
    // Longer than its replacement on purpose: writing "new" over it without truncating would leave
    // "new, longer text".
    write_file(dir / "dst/same.txt", "old, longer text");
    write_file(dir / "dst/other.txt", "other");
    write_file(dir / "precious.txt", "precious");
    fs::create_symlink(dir / "precious.txt", dir / "dst/via-link.txt");
    ASSERT_EQ(error_of(vault::copy_dir_recursive(dir / "src", dir / "dst")), std::nullopt);
    EXPECT_EQ(read_all(dir / "dst/same.txt"), "new");
    EXPECT_EQ(read_all(dir / "dst/other.txt"), "other");
    EXPECT_FALSE(fs::is_symlink(dir / "dst/via-link.txt"));
    // Had the copy opened dst/via-link.txt for writing and followed the link, this file would now
    // hold "new".
    EXPECT_EQ(read_all(dir / "precious.txt"), "precious");
    fs::create_directories(dir / "empty");
    ASSERT_EQ(error_of(vault::copy_dir_recursive(dir / "empty", dir / "empty-copy")), std::nullopt);
    EXPECT_TRUE(fs::is_empty(dir / "empty-copy"));
}

TEST(FolderCopy, FailureTexts) {
    TempDir dir;
    // Entries the copy cannot take, each deep in a tree: the text carries no path.
    write_file(dir / "dangling/a/b/keep.txt", "k");
    // Since links are copied as what they point to, one without a target fails with ENOENT.
    fs::create_symlink(dir / "nowhere", dir / "dangling/a/b/broken");
    write_file(dir / "pipe/a/keep.txt", "k");
    ASSERT_EQ(::mkfifo((dir / "pipe/a/fifo").c_str(), 0644), 0);
    EXPECT_EQ(error_of(vault::copy_dir_recursive(dir / "dangling", dir / "out1")),
              std::optional<std::string>("copy failed: No such file or directory"));
    // The pipe is never opened for reading, or this would wait for a writer forever.
    EXPECT_EQ(error_of(vault::copy_dir_recursive(dir / "pipe", dir / "out2")),
              std::optional<std::string>("copy failed: Invalid argument"));

    // A missing source: the destination is made first.
    EXPECT_EQ(error_of(vault::copy_dir_recursive(dir / "missing", dir / "out3")),
              std::optional<std::string>("readdir failed: No such file or directory"));
    // The folder stays behind although the copy failed, which shows the order: destination first,
    // then reading the source.
    EXPECT_TRUE(fs::is_directory(dir / "out3"));
    write_file(dir / "file", "f");
    EXPECT_EQ(error_of(vault::copy_dir_recursive(dir / "file", dir / "out4")),
              std::optional<std::string>("readdir failed: Not a directory"));
    // A file where the destination folder should be made.
    write_file(dir / "blocker", "b");
    // The source is the tree with the pipe, which would give "Invalid argument" if its entries
    // were reached; the mkdir error shows that the destination is dealt with first.
    auto err = error_of(vault::copy_dir_recursive(dir / "pipe", dir / "blocker/sub"));
    ASSERT_TRUE(err);
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // system's reason open.
    EXPECT_EQ(err->rfind("mkdir failed: ", 0), 0u) << *err;
}

TEST(FolderCopy, LinkLoopsAreKeptAsLinksWhileOutsideLinksAreCopied) {
    TempDir dir;
    write_file(dir / "src/sub/file.txt", "f");
    write_file(dir / "outside/o.txt", "o");
    // Following this link would lead back into src/sub and to the link itself, without end.
    fs::create_directory_symlink(dir / "src", dir / "src/sub/to-root");  // absolute, back to the start
    fs::create_directory_symlink("..", dir / "src/sub/up");  // relative, to the parent
    fs::create_directory_symlink(dir / "outside", dir / "src/sub/out");
    ASSERT_EQ(error_of(vault::copy_dir_recursive(dir / "src", dir / "dst")), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir / "dst/sub/to-root"));
    // The target is kept as written, so the copied link still leads to the original src, not to
    // dst.
    EXPECT_EQ(fs::read_symlink(dir / "dst/sub/to-root"), dir / "src");
    EXPECT_TRUE(fs::is_symlink(dir / "dst/sub/up"));
    EXPECT_EQ(fs::read_symlink(dir / "dst/sub/up"), "..");
    EXPECT_FALSE(fs::is_symlink(dir / "dst/sub/out"));
    EXPECT_EQ(read_all(dir / "dst/sub/out/o.txt"), "o");
    EXPECT_EQ(read_all(dir / "dst/sub/file.txt"), "f");
}

TEST(FileCopy, RefuseModeNeverReplaces) {
    TempDir dir;
    write_file(dir / "a", "a");
    write_file(dir / "b", "b");
    // Starts as true so that the false expected below can only come from copy_file setting it on
    // the refused path.
    bool created = true;
    EXPECT_EQ(platform::copy_file(dir / "a", dir / "b", platform::Existing::Refuse, &created),
              std::optional<int>(EEXIST));
    EXPECT_FALSE(created);
    EXPECT_EQ(read_all(dir / "b"), "b");
}

}  // namespace
