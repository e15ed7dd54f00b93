// External volumes and the checked copy of a project.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "archive/volumes.h"
#include "lib/commands.h"
#include "platform/folders.h"
#include "test_support.h"
#include "platform/tree_copy.h"
#include "vault/folder_tools.h"
#include "vault/store.h"

namespace {

using namespace testing_support;

// Goes through the command handler, so the tests see the reply as a caller would: a JSON string
// holding either the new path or the error message.
lib::Reply archive_call(const std::string& source, const std::string& destination) {
    return lib::handle_request(
        {"archive_project", platform::Json{{"sourcePath", source}, {"destinationDir", destination}}});
}

// Starts from the roots now in force and replaces only the volumes folder, so the others keep
// their values.
platform::SystemRoots roots_with_volumes(const fs::path& volumes) {
    platform::SystemRoots r = platform::roots();
    r.volumes = volumes;
    return r;
}

TEST(ExternalVolumes, ListsEveryEntryButTheSystemVolume) {
    TempDir dir;
    for (const char* name :
         {"Macintosh HD", "Macintosh HD - Data", "USB Stick", "macintosh hd", "Macintosh HD 2", ".hidden"})
        fs::create_directories(dir / "media" / name);
    write_file(dir / "media/loose-file", "");
    platform::ScopedRoots roots(roots_with_volumes(dir / "media"));
    auto list = platform::Json::parse(lib::handle_request({"list_volumes", platform::Json::object()}).json)
                    .get<std::vector<std::string>>();
    // A directory is listed in no fixed order, so both sides are sorted before they are compared.
    // Only the two exact system names are missing from the expected list: another case, a longer
    // name, a hidden entry and a plain file all stay in.
    std::sort(list.begin(), list.end());
    std::vector<std::string> expected;
    for (const char* name : {".hidden", "Macintosh HD 2", "USB Stick", "loose-file", "macintosh hd"})
        expected.push_back((dir / "media" / name).string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list, expected);
}

TEST(ExternalVolumes, MissingOrUnlistableFolderGivesAnEmptyList) {
    TempDir dir;
    {
        // The inner block ends this override before the next one is set up.
        platform::ScopedRoots roots(roots_with_volumes(dir / "absent"));
        EXPECT_TRUE(archive::list_external_volumes().empty());
    }
    write_file(dir / "not-a-folder", "x");
    platform::ScopedRoots roots(roots_with_volumes(dir / "not-a-folder"));
    EXPECT_TRUE(archive::list_external_volumes().empty());
}

class ArchiveProject : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        write_file(dir / "Developer/app/package.json", "{}");
        write_file(dir / "Developer/app/src/main.js", "console.log(1)");
        make_sparse(dir / "Developer/app/assets/big.bin", 1 << 20);
        fs::create_directories(dir / "vol");
    }
};

TEST_F(ArchiveProject, CopiesAndAnswersTheDestination) {
    // The trailing slash must not cost the copy its name: the result is still vol/app, not a copy
    // spilled straight into vol.
    auto reply = archive_call((dir / "Developer/app/").string(), (dir / "vol").string());
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, platform::dump((dir / "vol/app").string()));
    EXPECT_EQ(read_all(dir / "vol/app/src/main.js"), "console.log(1)");
    EXPECT_EQ(vault::dir_size_simple(dir / "vol/app"), vault::dir_size_simple(dir / "Developer/app"));
    EXPECT_TRUE(fs::exists(dir / "Developer/app/package.json"));  // the source is never touched
    // A second time: the first copy stays.
    auto again = archive_call((dir / "Developer/app").string(), (dir / "vol").string());
    EXPECT_EQ(again.json, platform::dump("Destination already exists: " + (dir / "vol/app").string()));
    EXPECT_EQ(read_all(dir / "vol/app/src/main.js"), "console.log(1)");
}

TEST_F(ArchiveProject, RefusalsBeforeAnythingIsWritten) {
    // Both paths are missing here, and the answer names the source, so the source is checked
    // first.
    EXPECT_EQ(archive_call((dir / "nothing").string(), (dir / "nowhere").string()).json,
              platform::dump("Source project does not exist"));
    EXPECT_EQ(archive_call((dir / "Developer/app").string(), (dir / "nowhere").string()).json,
              platform::dump("Destination directory does not exist"));
    // The root folder has no last name to append, so the target becomes vol/ itself, which exists.
    // The refusal therefore comes before any attempt to copy the whole system.
    EXPECT_EQ(archive_call("/", (dir / "vol").string()).json,
              platform::dump("Destination already exists: " + (dir / "vol/").string()));
    // A dangling link at the destination is something too, and stays.
    fs::create_symlink(dir / "gone", dir / "vol/app");
    // A plain existence test follows the link and would report nothing there; the link itself has
    // to be looked at for this refusal.
    EXPECT_EQ(archive_call((dir / "Developer/app").string(), (dir / "vol").string()).json,
              platform::dump("Destination already exists: " + (dir / "vol/app").string()));
    EXPECT_TRUE(fs::is_symlink(dir / "vol/app"));
    // Into the project itself, or one of its folders.
    for (const auto& inside : {dir / "Developer/app", dir / "Developer/app/src"}) {
        // A copy placed inside its own source would become part of what is being copied. The
        // project folder itself and a folder below it are refused alike, with the full target path
        // in the message.
        auto reply = archive_call((dir / "Developer/app").string(), inside.string());
        EXPECT_EQ(reply.json, platform::dump("Destination is inside the source project: " + (inside / "app").string()));
    }
    EXPECT_FALSE(fs::exists(dir / "Developer/app/app"));
    EXPECT_FALSE(fs::exists(dir / "Developer/app/src/app"));
}

TEST_F(ArchiveProject, NothingIsWrittenIntoTheVeltraneDataFolder) {
    // The data folder is found through HOME, so this has to be set before the vault is created.
    ScopedEnv env("HOME", dir.path().string());
    ASSERT_EQ(error_of(vault::init_vault()), std::nullopt);
    fs::create_directory_symlink(dir / ".veltrane/vault", dir / "vol/vault-alias");
    // Four ways to reach the data folder: the vault, its parent, a link from outside and a path
    // with a step back. The link shows that comparing the text of the paths would not be enough,
    // while the message still repeats the path as it was given.
    for (const auto& destination :
         {dir / ".veltrane/vault", dir / ".veltrane", dir / "vol/vault-alias", dir / ".veltrane/vault/../vault"}) {
        auto reply = archive_call((dir / "Developer/app").string(), destination.string());
        EXPECT_EQ(reply.json,
                  platform::dump("Destination is inside the Veltrane data folder: " + (destination / "app").string()));
    }
    EXPECT_TRUE(fs::is_empty(dir / ".veltrane/vault"));
    EXPECT_FALSE(fs::exists(dir / ".veltrane/app"));
}

TEST_F(ArchiveProject, AFailedCopyIsRemovedAgain) {
    // A named pipe has no contents to copy, so the copy fails at this entry. What was already
    // written for the other files must then be gone as well.
    ASSERT_EQ(::mkfifo((dir / "Developer/app/src/pipe").c_str(), 0644), 0);
    EXPECT_EQ(archive_call((dir / "Developer/app").string(), (dir / "vol").string()).json,
              platform::dump("copy failed: Invalid argument"));
    EXPECT_FALSE(fs::exists(dir / "vol/app"));
    // A plain file as the project: no empty folder is left behind either.
    write_file(dir / "notes.txt", "n");
    // A plain file passes the check that the source exists and fails only when it is opened as a
    // folder, which is why the message is a different one.
    EXPECT_EQ(archive_call((dir / "notes.txt").string(), (dir / "vol").string()).json,
              platform::dump("readdir failed: Not a directory"));
    EXPECT_FALSE(fs::exists(dir / "vol/notes.txt"));
}

TEST_F(ArchiveProject, ACopyThatDiffersFromTheSourceIsRemoved) {
    // Something else writes into the copy while it is made: it no longer holds what was read.
    const fs::path partial = platform::partial_path(dir / "vol/app");
    // The hook runs while the copy is being made and adds one file under the temporary name that
    // the copy has until it is complete. The existence check keeps repeated calls from writing it
    // again.
    platform::set_copy_hook([&] {
        if (!fs::exists(partial / "intruder")) write_file(partial / "intruder", "x");
    });
    auto reply = archive_call((dir / "Developer/app").string(), (dir / "vol").string());
    // The hook refers to local variables of this test and has to be removed before they go out of
    // scope.
    platform::set_copy_hook(nullptr);
    EXPECT_EQ(reply.json, platform::dump("Copy verification failed — sizes don't match. Original untouched."));
    EXPECT_FALSE(fs::exists(dir / "vol/app"));
    // An empty vol rules out a leftover under the temporary name as well as under the final one.
    EXPECT_TRUE(fs::is_empty(dir / "vol"));
    EXPECT_EQ(read_all(dir / "Developer/app/src/main.js"), "console.log(1)");
}

TEST_F(ArchiveProject, LinkedFoldersAndLoopsVerifyAsTheCopyReadsThem) {
    make_sparse(dir / "shared/lib.bin", 300000);
    fs::create_directory_symlink(dir / "shared", dir / "Developer/app/vendor");
    // This link leads back to the project that contains it, so following it would never end. It is
    // copied as a link, while the contents of vendor are read through their link.
    fs::create_directory_symlink(dir / "Developer/app", dir / "Developer/app/src/self");
    fs::create_symlink(dir / "Developer/app/package.json", dir / "Developer/app/pkg-link");
    auto reply = archive_call((dir / "Developer/app").string(), (dir / "vol").string());
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(platform::tree_tally(dir / "vol/app"), platform::source_tally(dir / "Developer/app"));
    // The five are package.json, main.js, big.bin, lib.bin through vendor, and pkg-link; the
    // looping link is not counted. Source and copy must be tallied by the same rule, or a correct
    // copy would be taken for a damaged one and removed.
    EXPECT_EQ(platform::source_tally(dir / "Developer/app").files, 5u);
    EXPECT_TRUE(fs::is_symlink(dir / "vol/app/src/self"));
}

}  // namespace
