// Two running copies of the application acting on one entry: the command that claims the
// row first does its work whole, and the second finds no such item. A claim of a command
// that was killed is given back, so its entry stays in reach.
#include <gtest/gtest.h>

#include "vault_test_fixture.h"

namespace {

using namespace vault_fixture;
using At = CommandChild::At;

class RowClaims : public VaultHomeTest {
protected:
    vault::VaultItem item;
    void SetUp() override {
        init();
        write_file(home / "Downloads/proj/a.txt", "a");
        write_file(home / "Downloads/proj/sub/b.txt", "b");
        item = moved(home / "Downloads/proj", 0);
        clock_later.emplace(kMoveTime + std::chrono::seconds(1));  // the entry has expired
    }
    std::optional<platform::ScopedClock> clock_later;
    bool listed() {
        for (const auto& row : rows())
            if (row.id == item.id) return true;
        return false;
    }
};

TEST_F(RowClaims, TheSecondOfTwoRacingCommandsFindsNoItem) {
    const std::string not_found = "Vault item not found: Query returned no rows";
    struct Command {
        const char* name;
        std::function<std::string(std::int64_t)> run;  // "" on success, else the error
    };
    auto text = [](const auto& result) { return result.ok() ? std::string() : result.error(); };
    const Command restore{"restore", [&](std::int64_t id) { return text(vault::restore_from_vault(id)); }};
    const Command remove{"delete", [&](std::int64_t id) { return text(vault::delete_permanently(id)); }};
    const Command purge{"purge", [&](std::int64_t) { return text(vault::purge_expired()); }};
    const Command purge_all{"purge all", [&](std::int64_t) { return text(vault::purge_all()); }};
    struct Case {
        Command first;  // claims the row in another process and stops there
        Command second;  // runs meanwhile
        std::string second_answer;
        bool restored;  // the first was a restore: the item is back whole
    } cases[] = {
        {restore, remove, not_found, true},  {remove, restore, not_found, false},
        {restore, restore, not_found, true}, {purge_all, restore, not_found, false},
        {restore, purge, "", true},          {restore, purge_all, "", true},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.first.name) + " then " + c.second.name;
        if (!listed()) {
            write_file(home / "Downloads/proj/a.txt", "a");
            write_file(home / "Downloads/proj/sub/b.txt", "b");
            platform::ScopedClock at_move(kMoveTime);
            item = moved(home / "Downloads/proj", 0);
        }
        CommandChild first([&] { return c.first.run(item.id).empty(); }, 1, At::Pause);
        ASSERT_TRUE(first.started());
        first.go();
        ASSERT_TRUE(first.paused()) << what;  // it holds the claim now
        EXPECT_FALSE(listed()) << what << ": a claimed entry is not listed";
        EXPECT_EQ(c.second.run(item.id), c.second_answer) << what;
        first.resume();
        EXPECT_EQ(first.wait(), std::optional<bool>(true)) << what;
        EXPECT_FALSE(listed()) << what;
        EXPECT_TRUE(vault_entries(home.path()).empty()) << what;
        if (c.restored) {
            EXPECT_EQ(read_all(home / "Downloads/proj/a.txt"), "a") << what;
            EXPECT_EQ(read_all(home / "Downloads/proj/sub/b.txt"), "b") << what;
        } else {
            EXPECT_FALSE(fs::exists(home / "Downloads/proj")) << what;
        }
    }
}

TEST_F(RowClaims, TheClaimOfAKilledCommandIsGivenBack) {
    for (const char* command : {"restore", "delete"}) {
        {
            CommandChild child(
                [&] {
                    return command == std::string("restore") ? vault::restore_from_vault(item.id).ok()
                                                             : vault::delete_permanently(item.id).ok();
                },
                1, At::Pause);
            ASSERT_TRUE(child.started());
            child.go();
            ASSERT_TRUE(child.paused());
            EXPECT_FALSE(listed()) << command;
            child.kill();
            EXPECT_EQ(child.wait(), std::nullopt);
        }
        // Nobody holds it any more: it is listed, and a restore completes.
        EXPECT_TRUE(listed()) << command;
    }
    ASSERT_EQ(error_of(vault::restore_from_vault(item.id)), std::nullopt);
    EXPECT_EQ(read_all(home / "Downloads/proj/sub/b.txt"), "b");
    EXPECT_TRUE(rows().empty());
}

}  // namespace
