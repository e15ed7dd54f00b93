// Copies across volumes: a copy never enters the vault or its own destination, however a
// link inside the source leads there, and sparse files keep their holes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive/volumes.h"
#include "platform/file_ops.h"
#include "vault/folder_tools.h"
#include "vault_test_fixture.h"

namespace {

using namespace vault_fixture;

class CopyBounds : public VaultHomeTest {
protected:
    OtherVolume other;
    void SetUp() override {
        if (!other.usable_against(home.path())) GTEST_SKIP() << "/dev/shm is not another device here";
        init();
    }
};

TEST_F(CopyBounds, ALinkIntoTheVaultOrTheDestinationIsNotEntered) {
    write_file(home / "Downloads/old.txt", std::string(1000, 'o'));
    moved(home / "Downloads/old.txt");
    fs::create_directories(home / "vol");
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, fs::path>> links;  // name in the source → where it leads
        std::function<platform::Result<std::string>(const fs::path& source)> run;  // the copy's path
    } cases[] = {
        {"a move into the vault that a link leads to",
         {{"to-vault", vault()}, {"to-data", home / ".veltrane"}},
         [](const fs::path& source) -> platform::Result<std::string> {
             auto r = vault::move_to_vault(source.string(), 14, "Downloads");
             if (!r.ok()) return platform::Failure{r.error()};
             return r.value().vault_path;
         }},
        {"an archive onto the volume folder that a link leads to",
         {{"to-volume", home / "vol"}},
         [&](const fs::path& source) { return archive::archive_project(source.string(), (home / "vol").string()); }},
    };
    int n = 0;
    for (auto& c : cases) {
        const fs::path source = other / ("proj" + std::to_string(n++));
        write_file(source / "a.txt", "a");
        for (const auto& [name, target] : c.links) fs::create_directory_symlink(target, source / name);
        auto copy = c.run(source);
        ASSERT_TRUE(copy.ok()) << c.what << ": " << copy.error();
        EXPECT_EQ(read_all(fs::path(copy.value()) / "a.txt"), "a") << c.what;
        for (const auto& [name, target] : c.links) {
            EXPECT_TRUE(fs::is_symlink(fs::path(copy.value()) / name)) << c.what << ": " << name;
            EXPECT_EQ(fs::read_symlink(fs::path(copy.value()) / name), target) << c.what << ": " << name;
        }
    }
    // The vault holds its old entry and the one file that was moved, nothing of itself;
    // the volume the one archived file.
    EXPECT_EQ(vault::dir_size_simple(vault()), 1001u);
    EXPECT_EQ(vault::dir_size_simple(home / "vol"), 1u);
}

// Content behind a link into the kernel's own file systems is no file: some of it never
// ends (/proc/self/pagemap would fill the disk), some waits for data (/proc/kmsg), and its
// length says nothing. Neither a move nor an archive copies it, and nothing is removed.
TEST_F(CopyBounds, KernelFilesBehindALinkAreNotCopied) {
    fs::create_directories(home / "vol");
    std::vector<fs::path> kernel = {"/proc/self/pagemap", "/proc/self/status", "/proc/self/net"};
    if (fs::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
        kernel.push_back("/sys/kernel/mm/transparent_hugepage/enabled");
    if (running_as_root()) kernel.push_back("/proc/kmsg");  // waits for the kernel's next message
    int n = 0;
    for (const auto& target : kernel) {
        const std::string what = target.string();
        const fs::path proj = other / ("proj" + std::to_string(n++));
        write_file(proj / "a.txt", "a");
        fs::create_symlink(target, proj / "kernel");
        EXPECT_EQ(move(proj).json, platform::dump("copy failed: Invalid argument")) << what;
        // The link on its own: a folder is copied as a folder, anything else as a file.
        EXPECT_EQ(move(proj / "kernel").json,
                  platform::dump(fs::is_directory(target) ? "copy failed: Invalid argument"
                                                          : "Failed to copy to vault: Invalid argument"))
            << what;
        EXPECT_EQ(read_all(proj / "a.txt"), "a") << what;
        EXPECT_TRUE(fs::is_symlink(proj / "kernel")) << what;
        auto archived = archive::archive_project(proj.string(), (home / "vol").string());
        EXPECT_EQ(error_of(archived), std::optional<std::string>("copy failed: Invalid argument")) << what;
        EXPECT_TRUE(fs::is_empty(home / "vol")) << what;
    }
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(vault_entries(home.path()).empty());
}

// A 40 MiB file holding 4 KiB of data at 20 MiB, and what each copy makes of it.
class SparseFiles : public CopyBounds {
protected:
    static constexpr std::uint64_t kLength = 40ull << 20;
    static constexpr std::uint64_t kDataAt = 20ull << 20;
    void make(const fs::path& p) {
        make_sparse(p, kLength);
        int fd = ::open(p.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string data(4096, 'd');
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), static_cast<off_t>(kDataAt)), 4096);
        ::close(fd);
    }
    // Its length, its data, and no more space than a few blocks around the data.
    void expect_sparse(const fs::path& p, const std::string& what) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0) << what;
        EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), kLength) << what;
        EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 1ull << 20) << what;
        std::string all = read_all(p);
        ASSERT_EQ(all.size(), kLength) << what;
        EXPECT_EQ(all.substr(kDataAt, 4096), std::string(4096, 'd')) << what;
        EXPECT_EQ(all.find_first_not_of('\0'), kDataAt) << what;
        EXPECT_EQ(all.find_last_not_of('\0'), kDataAt + 4095) << what;
    }
};

TEST_F(SparseFiles, KeepTheirHolesInEveryCopy) {
    make(other / "image.raw");
    make(other / "disk/image.raw");
    expect_sparse(other / "image.raw", "the fixture");

    ASSERT_EQ(platform::copy_file(other / "image.raw", home / "copied.raw", platform::Existing::Refuse), std::nullopt);
    expect_sparse(home / "copied.raw", "a file copied to another volume");
    ASSERT_EQ(platform::copy_file(other / "image.raw", other / "copied.raw", platform::Existing::Refuse), std::nullopt);
    expect_sparse(other / "copied.raw", "a file copied on its volume");

    auto file = moved(other / "image.raw");
    expect_sparse(file.vault_path, "a file moved across volumes");
    auto folder = moved(other / "disk");
    expect_sparse(fs::path(folder.vault_path) / "image.raw", "a folder moved across volumes");
    ASSERT_EQ(error_of(vault::restore_from_vault(file.id)), std::nullopt);
    expect_sparse(other / "image.raw", "a file restored across volumes");
    ASSERT_EQ(error_of(vault::restore_from_vault(folder.id)), std::nullopt);
    expect_sparse(other / "disk/image.raw", "a folder restored across volumes");

    fs::create_directories(home / "vol");
    ASSERT_TRUE(archive::archive_project((other / "disk").string(), (home / "vol").string()).ok());
    expect_sparse(home / "vol/disk/image.raw", "an archive on another volume");
}

}  // namespace
