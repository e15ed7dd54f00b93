// Whatever the vault takes in, it gives back: a folder holding links to itself, to a folder
// above it, to a folder beside it, relative and absolute, moves into the vault and is
// restored, on the vault's own volume and from another.
#include <gtest/gtest.h>

#include "vault_test_fixture.h"

namespace {

using namespace vault_fixture;

class RoundTrip : public OnEachVolume {};

TEST_P(RoundTrip, AFolderHoldingLinksComesBackFromTheVault) {
    struct Case {
        const char* what;
        std::string link;  // inside the folder
        std::function<fs::path(const fs::path& proj)> target;  // the link's text
        bool kept_as_link;  // across volumes; a link on the same volume always stays one
    };
    const Case cases[] = {
        {"to itself, absolute", "self", [](const fs::path& proj) { return proj; }, true},
        {"to itself, relative", "sub/self", [](const fs::path&) { return fs::path(".."); }, true},
        {"to the folder above it, absolute", "up", [](const fs::path& proj) { return proj.parent_path(); }, true},
        {"to the folder above it, relative", "sub/up", [](const fs::path&) { return fs::path("../.."); }, true},
        {"to a folder inside it, relative", "sub/sibling", [](const fs::path&) { return fs::path("../other"); }, false},
        {"to a folder beside it, absolute", "beside",
         [](const fs::path& proj) { return proj.parent_path() / "beside"; }, false},
        {"to a folder beside it, relative", "sub/beside", [](const fs::path&) { return fs::path("../../beside"); },
         false},
    };
    write_file(place("beside/b.txt"), "beside");
    int n = 0;
    for (const auto& c : cases) {
        const fs::path proj = place("proj" + std::to_string(n++)) / "proj";
        write_file(proj / "a.txt", "a");
        write_file(proj / "other/o.txt", "o");
        fs::create_directories(proj / "sub");
        const fs::path text = c.target(proj);
        fs::create_symlink(text, proj / c.link);
        // The beside folder is reached from each case's folder as it is from the first.
        fs::create_directory_symlink(place("beside"), proj.parent_path() / "beside");

        auto moved_item = vault::move_to_vault(proj.string(), 14, "Downloads");
        ASSERT_TRUE(moved_item.ok()) << c.what << ": " << moved_item.error();
        EXPECT_FALSE(fs::exists(fs::symlink_status(proj))) << c.what;
        EXPECT_EQ(error_of(vault::restore_from_vault(moved_item.value().id)), std::nullopt) << c.what;
        EXPECT_TRUE(rows().empty()) << c.what;
        EXPECT_TRUE(vault_entries(home.path()).empty()) << c.what;
        EXPECT_EQ(read_all(proj / "a.txt"), "a") << c.what;
        EXPECT_EQ(read_all(proj / "other/o.txt"), "o") << c.what;
        if (GetParam() == Volume::Same || c.kept_as_link) {
            EXPECT_TRUE(fs::is_symlink(proj / c.link)) << c.what;
            EXPECT_EQ(fs::read_symlink(proj / c.link), text) << c.what;
        } else {
            // Copied as the folder it led to.
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(proj / c.link))) << c.what;
        }
    }
    EXPECT_EQ(read_all(place("beside/b.txt")), "beside");
}

INSTANTIATE_TEST_SUITE_P(Volumes, RoundTrip, ::testing::Values(Volume::Same, Volume::Other), volume_name);

}  // namespace
