/*
 * Checks the search for large files and the command that exposes it. The tests build a temporary
 * home folder from sparse files, which report a large size without filling the disk, point HOME at
 * it and compare the paths found. Together they fix the type given to a name, the size threshold,
 * the folders and depth searched, the order and limit of the list, and what happens without a home
 * folder. HOME and the working folder belong to the whole process, so they have to be put back
 * when a test ends.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "duplicates/duplicates.h"
#include "largefiles/largefiles.h"
#include "lib/commands.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr std::uint64_t MiB = 1048576;

std::int64_t now_unix() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Strips the temporary home folder, whose name differs from run to run, and keeps the order of the
// list, so that expectations can be short literals.
std::vector<std::string> relative_paths(const std::vector<largefiles::LargeFile>& files, const fs::path& home) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(fs::path(f.path).lexically_relative(home).string());
    return out;
}

}  // namespace

TEST(LargeFiles, KindFromTheLastExtension) {
    // The last extension decides, without regard to case. A name that merely starts with a dot,
    // such as ".mp4", has no extension, but "..mp4" has one. An invalid byte matters only inside
    // the extension: "\xFF.mkv" is still a video.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"clip.mp4", "Video"},
        {"CLIP.MP4", "Video"},
        {"a.Mov", "Video"},
        {"x.avi", "Video"},
        {"y.mkv", "Video"},
        {"setup.dmg", "Archive/Installer"},
        {"os.iso", "Archive/Installer"},
        {"src.tar.gz", "Archive/Installer"},
        {"b.zip", "Archive/Installer"},
        {"c.tar", "Archive/Installer"},
        {"s.mp3", "Audio"},
        {"t.WAV", "Audio"},
        {"u.m4a", "Audio"},
        {"v.flac", "Audio"},
        {"art.psd", "Design"},
        {"logo.ai", "Design"},
        {"ui.sketch", "Design"},
        {"vm.vdi", "Virtual Machine"},
        {"vm.vmdk", "Virtual Machine"},
        {"disk.qcow2", "Virtual Machine"},
        {"disk.QCOW2", "Virtual Machine"},
        {"README", "Other"},
        {".mp4", "Other"},
        {"name.", "Other"},
        {"..mp4", "Video"},
        {"notes.txt", "Other"},
        {"mp4", "Other"},
        {"a.mp4.part", "Other"},
        {"bad.\xFFmp4", "Other"},
        {"\xFF.mkv", "Video"},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(largefiles::file_type_of(name), kind) << name;
}

TEST(LargeFiles, ThresholdSaturatesInsteadOfWrapping) {
    const std::uint64_t max = ~std::uint64_t{0};
    // max >> 20 is 2^44 - 1, the largest count of MiB that fits; its product is 2^64 - 2^20. One
    // more is capped at the maximum.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
        {0, 0},
        {1, MiB},
        {100, 104857600},
        {(max >> 20), (max >> 20) << 20},
        {(max >> 20) + 1, max},  // 2^44 MiB would wrap to 0 and list every file
        {max, max},
    };
    for (const auto& [mb, bytes] : cases) EXPECT_EQ(largefiles::threshold_bytes(mb), bytes) << mb;
}

TEST(LargeFiles, WalksFiveRootsToDepthFiveLargestFirst) {
    TempDir tmp;
    const fs::path home = tmp / "home";
    // The threshold is inclusive: exactly 100 MiB is listed, and the next file, one byte smaller,
    // is not.
    make_sparse(home / "Desktop/exact.mp4", 100 * MiB);
    make_sparse(home / "Desktop/short.mov", 100 * MiB - 1);
    // 100 million bytes are fewer than 100 MiB, which is 104857600, so this file appears only with
    // a lower threshold.
    make_sparse(home / "Downloads/e8.iso", 100000000);
    make_sparse(home / "Downloads/bad\xFF.DMG", 300 * MiB);
    // Counted from the root Documents, deep.zip is at level 5 and is found. deeper.zip, one level
    // further down, is not, although it is the largest file here.
    make_sparse(home / "Documents/a/b/c/d/deep.zip", 200 * MiB);
    make_sparse(home / "Documents/a/b/c/d/e/deeper.zip", 900 * MiB);
    make_sparse(home / "Elsewhere/outside.mkv", 800 * MiB);
    make_sparse(home / "Movies/future.mkv", 150 * MiB);
    make_sparse(home / "Library/notaroot.vdi", 700 * MiB);
    // Links met during the walk are not followed, whether they lead to a file or to a folder. The
    // outside file would otherwise come first with its 800 MiB.
    fs::create_symlink("../Elsewhere/outside.mkv", home / "Downloads/link.mkv");
    fs::create_symlink("../Elsewhere", home / "Movies/elsewhere");
    // A root that leads into another root lists the same file again.
    fs::create_symlink("Desktop", home / "Music");

    const auto now = now_unix();
    // Access and modification time differ, 40 and 90 days, so the expected 40 shows which one is
    // used. The extra 60 seconds keep the age above 40 full days even if the clock moves on during
    // the test.
    set_times(home / "Desktop/exact.mp4", now - 40 * 86400 - 60, now - 90 * 86400);
    set_times(home / "Movies/future.mkv", now + 5 * 86400, now);
    set_times(home / "Documents/a/b/c/d/deep.zip", now - 86400 + 60, now);

    ScopedEnv env("HOME", home.string());
    const auto files = largefiles::find_large_files(100);
    // Largest first; the two entries of 100 MiB follow the order of the roots, Desktop before
    // Music. The invalid byte 0xFF is shown as the character U+FDD0 followed by "FF". The literal
    // is split because the letters F would otherwise be read as part of the hex escape.
    EXPECT_EQ(relative_paths(files, home), (std::vector<std::string>{"Downloads/bad\xEF\xB7\x90"
                                                                     "FF.DMG",
                                                                     "Documents/a/b/c/d/deep.zip", "Movies/future.mkv",
                                                                     "Desktop/exact.mp4", "Music/exact.mp4"}));
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0].name,
              "bad\xEF\xB7\x90"
              "FF.DMG");
    // The text form can be turned back into the real path, so a listed file can still be reached
    // despite its invalid name.
    EXPECT_EQ(platform::path_from_text(files[0].path), home / "Downloads/bad\xFF.DMG");
    EXPECT_EQ(files[0].file_type, "Archive/Installer");
    EXPECT_EQ(files[1].last_accessed_days, 0u);  // a minute short of a day
    EXPECT_EQ(files[1].file_type, "Archive/Installer");
    EXPECT_EQ(files[2].last_accessed_days, 0u);  // accessed in the future
    EXPECT_EQ(files[3].size_bytes, 100 * MiB);
    EXPECT_EQ(files[3].last_accessed_days, 40u);
    EXPECT_EQ(files[3].file_type, "Video");

    // 95 MiB lies below 10^8 bytes; 100 MiB above it.
    const auto lower = relative_paths(largefiles::find_large_files(95), home);
    EXPECT_NE(std::find(lower.begin(), lower.end(), "Downloads/e8.iso"), lower.end());
    EXPECT_NE(std::find(lower.begin(), lower.end(), "Desktop/short.mov"), lower.end());

    // 2^44 MiB is 2^64 bytes, which would wrap to a threshold of 0 and list everything. Capped at
    // the maximum, it matches no file.
    for (std::uint64_t huge : {std::uint64_t{1} << 44, ~std::uint64_t{0}})
        EXPECT_TRUE(largefiles::find_large_files(huge).empty()) << huge;
}

TEST(LargeFiles, ARootThatIsAFileIsItsWalksOnlyEntry) {
    TempDir tmp;
    const fs::path home = tmp / "home";
    make_sparse(home / "Movies", 300 * MiB);
    make_sparse(tmp / "elsewhere.mkv", 200 * MiB);
    // A link that is itself a root is followed, unlike the links found inside a root.
    fs::create_symlink(tmp / "elsewhere.mkv", home / "Music");
    make_sparse(home / "Desktop/in.iso", 250 * MiB);
    ScopedEnv env("HOME", home.string());
    const auto files = largefiles::find_large_files(100);
    EXPECT_EQ(relative_paths(files, home), (std::vector<std::string>{"Movies", "Desktop/in.iso", "Music"}));
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[2].name, "Music");
    EXPECT_EQ(files[2].size_bytes, 200 * MiB);  // what the link leads to
}

TEST(LargeFiles, KeepsTheTwentyLargestAndTheFirstFoundOfEqualSize) {
    TempDir tmp;
    const fs::path home = tmp / "home";
    // 19 files of 40 to 58 MiB leave a single place in the list of twenty.
    for (int i = 0; i < 19; ++i) make_sparse(home / ("Desktop/big" + std::to_string(i)), (40 + i) * MiB);
    // Three of equal size at the cut, in three roots: root order decides.
    make_sparse(home / "Documents/tie", 10 * MiB);
    make_sparse(home / "Downloads/tie", 10 * MiB);
    make_sparse(home / "Movies/tie", 10 * MiB);
    // At 2 to 4 MiB these pass the threshold of 1 MiB but are smaller than the ties, so they fall
    // off the end of the list.
    for (int i = 0; i < 3; ++i) make_sparse(home / ("Music/small" + std::to_string(i)), (2 + i) * MiB);
    make_sparse(home / "Music/empty", 0);

    ScopedEnv env("HOME", home.string());
    const auto files = largefiles::find_large_files(1);
    ASSERT_EQ(files.size(), 20u);
    for (std::size_t i = 0; i < 19; ++i) EXPECT_EQ(files[i].size_bytes, (58 - i) * MiB);
    EXPECT_EQ(fs::path(files[19].path).lexically_relative(home), "Documents/tie");

    // At 0 every regular file qualifies, the empty one too; with only a few files all come back.
    fs::remove_all(home / "Desktop");
    fs::remove_all(home / "Movies");
    // Two ties, three small files and the empty one remain, six in total. The removed roots do not
    // stop the search.
    EXPECT_EQ(relative_paths(largefiles::find_large_files(0), home).size(), 6u);
}

TEST(LargeFiles, CommandAnswersAJsonArray) {
    TempDir tmp;
    const fs::path home = tmp / "home";
    make_sparse(home / "Movies/film.mkv", 120 * MiB);
    ScopedEnv env("HOME", home.string());
    lib::Request request;
    request.name = "find_large_files";
    request.args = platform::Json{{"minSizeMb", 100}};
    const auto reply = lib::handle_request(request);
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.json,
              platform::dump(platform::Json::array({platform::Json{{"path", (home / "Movies/film.mkv").string()},
                                                                   {"name", "film.mkv"},
                                                                   {"size_bytes", 120 * MiB},
                                                                   {"last_accessed_days", 0},
                                                                   {"file_type", "Video"}}})));
    // A fractional size is refused as an argument; it is not rounded to 100.
    request.args = platform::Json{{"minSizeMb", 100.5}};
    EXPECT_FALSE(lib::handle_request(request).ok);
}

TEST(LargeFiles, WithoutAHomeFolderTheRootsAreRelativeToTheWorkingFolder) {
    // Neither $HOME nor a password entry: the large-file roots are the relative "Desktop"
    // and so on, while the duplicate finder looks under /Users/default, which is absent.
    TempDir dir;
    // Two files of equal size and content: a duplicate search in the working folder would report
    // them, so the empty result further down shows that it looked elsewhere.
    make_sparse(dir / "Desktop/big.mov", 3 * MiB);
    make_sparse(dir / "Desktop/copy.mov", 3 * MiB);
    ScopedEnv home("HOME", std::nullopt);
    platform::ScopedUserLookup no_entry([] { return std::optional<platform::UserEntry>(); });
    // The working folder is restored before the first ASSERT, which could leave the test early,
    // and before the temporary folder is deleted while the process is still in it.
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    const auto found = largefiles::find_large_files(1);
    const auto groups = duplicates::find_duplicates();
    fs::current_path(previous);
    ASSERT_EQ(found.size(), 2u);
    // rfind with position 0 tests for a prefix: the path must begin with "Desktop/" and so be
    // relative.
    EXPECT_EQ(found[0].path.rfind("Desktop/", 0), 0u) << found[0].path;
    EXPECT_TRUE(groups.empty());
}
