// A move killed at any moment loses nothing: every byte is at its source or in a vault
// entry that has a row, and every entry in the vault folder has a row that purge removes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "archive/volumes.h"
#include "vault/folder_tools.h"
#include "vault_test_fixture.h"

namespace {

using namespace vault_fixture;
using Manifest = std::map<std::string, std::string>;  // relative path → content

Manifest read_tree(const fs::path& root) {
    Manifest m;
    if (fs::is_regular_file(root)) {
        m[""] = read_all(root);
        return m;
    }
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) m[fs::relative(e.path(), root).string()] = read_all(e.path());
    }
    return m;
}

// The whole state after a killed move, checked against what the source held before.
void expect_nothing_lost(const Manifest& before, const fs::path& source, const fs::path& home) {
    auto list = rows();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home / ".veltrane/vault", ec)) {
        bool has_row = false;
        for (const auto& row : list) has_row = has_row || row.vault_path == e.path().string();
        EXPECT_TRUE(has_row) << "an entry without a row: " << e.path();
    }
    for (const auto& [rel, content] : before) {
        const fs::path at_source = rel.empty() ? source : source / rel;
        bool found = fs::exists(at_source) && read_all(at_source) == content;
        for (const auto& row : list) {
            const fs::path in_entry = rel.empty() ? fs::path(row.vault_path) : fs::path(row.vault_path) / rel;
            found = found || (fs::exists(in_entry) && read_all(in_entry) == content);
        }
        EXPECT_TRUE(found) << "lost: " << rel;
    }
    // Whatever a killed move left in the vault, purge reaches it.
    (void)vault::purge_all();
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(vault_entries(home).empty());
}

// Runs the move in a child process. The child waits for `go` (so the parent can lock the
// database first), and kills itself at its `kill_at`-th step (0: never).
class MoveChild {
public:
    MoveChild(const fs::path& source, int kill_at) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[1]);
            char c;
            if (::read(fds[0], &c, 1) != 1) ::_exit(3);
            int steps = 0;
            vault::set_move_step_hook([&](const char*) {
                if (++steps == kill_at) ::raise(SIGKILL);
            });
            auto r = vault::move_to_vault(source.string(), 14, "Downloads");
            ::_exit(r.ok() ? 0 : 1);
        }
        ::close(fds[0]);
        go_ = fds[1];
    }
    ~MoveChild() {
        if (go_ >= 0) ::close(go_);
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    bool started() const { return pid_ > 0; }
    void go() { ASSERT_EQ(::write(go_, "g", 1), 1); }
    void kill() { ::kill(pid_, SIGKILL); }
    // True when the child ran to its end (exit status 0 or 1), false when it was killed.
    bool wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status);
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool reaped_ = false;
};

class KilledMove : public VaultHomeTest {
protected:
    std::mt19937 rng{12};
    fs::path vault_home = home.path();  // where HOME points

    void fresh_vault() {
        fs::remove_all(vault_home / ".veltrane");
        init();
    }
    void make_small(const fs::path& root) {
        fs::remove_all(root);
        write_file(root / "a.txt", "a");
        write_file(root / "sub/b.txt", "bb");
        write_file(root / "sub/deeper/c.txt", "ccc");
        fs::create_hard_link(root / "a.txt", root / "sub/a-again");
        fs::create_directories(root / "empty");
    }
    void make_large(const fs::path& root) {
        fs::remove_all(root);
        std::string block(16384, 'x');
        for (int d = 0; d < 12; ++d) {
            for (int f = 0; f < 20; ++f) {
                block[0] = static_cast<char>('a' + d);
                block[1] = static_cast<char>('a' + f);
                write_file(root / ("d" + std::to_string(d)) / ("f" + std::to_string(f)), block);
            }
        }
    }
    // Kills the move at every one of its steps in turn, until a run gets to the end.
    void make_file(const fs::path& path) {
        fs::remove_all(path);
        write_file(path, std::string(100000, 'f'));
    }
    void kill_at_every_step(const fs::path& source, bool lock_database, bool folder = true) {
        for (int k = 1; k < 200; ++k) {
            fresh_vault();
            if (folder) make_small(source);
            else make_file(source);
            const Manifest before = read_tree(source);
            bool finished = false;
            {
                MoveChild child(source, k);
                ASSERT_TRUE(child.started());
                std::optional<platform::sql::Database> locker;
                if (lock_database) {
                    // Held while the child starts: it waits for the lock inside its first
                    // statement, and is let go after a moment.
                    locker.emplace(
                        std::get<platform::sql::Database>(platform::sql::Database::open(vault::db_path().string())));
                    ASSERT_FALSE(locker->exec("BEGIN EXCLUSIVE"));
                }
                child.go();
                if (locker) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    ASSERT_FALSE(locker->exec("COMMIT"));
                }
                finished = child.wait();
            }
            expect_nothing_lost(before, source, vault_home);
            if (finished) return;
        }
        ADD_FAILURE() << "the move never finished";
    }
};

TEST_F(KilledMove, AtEachStepOfASameVolumeMoveWithALockedDatabase) {
    kill_at_every_step(home / "Downloads/proj", true);
}

TEST_F(KilledMove, WhileWaitingForALockedDatabase) {
    for (int i = 0; i < 5; ++i) {
        fresh_vault();
        make_small(home / "Downloads/proj");
        const Manifest before = read_tree(home / "Downloads/proj");
        {
            MoveChild child(home / "Downloads/proj", 0);
            ASSERT_TRUE(child.started());
            auto locker = std::get<platform::sql::Database>(platform::sql::Database::open(vault::db_path().string()));
            ASSERT_FALSE(locker.exec("BEGIN EXCLUSIVE"));
            child.go();
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 100)(rng)));
            child.kill();
            EXPECT_FALSE(child.wait());
            ASSERT_FALSE(locker.exec("COMMIT"));
        }
        expect_nothing_lost(before, home / "Downloads/proj", home.path());
        EXPECT_EQ(read_tree(home / "Downloads/proj"), before);  // it never got past the row
    }
}

// The vault on /dev/shm and the items in /tmp: the copy is written to memory, so that
// many killed moves fit in a few seconds.
class KilledMoveAcrossVolumes : public KilledMove {
protected:
    OtherVolume other;
    std::optional<ScopedEnv> other_home;
    void SetUp() override {
        if (!other.usable_against(home.path())) GTEST_SKIP() << "/dev/shm is not another device here";
        vault_home = other / "home";
        fs::create_directories(vault_home);
        other_home.emplace("HOME", vault_home.string());
    }
};

TEST_F(KilledMoveAcrossVolumes, AtEachStepOfAFolderAndAFile) {
    kill_at_every_step(home / "Downloads/proj", false);
    kill_at_every_step(home / "Downloads/file.bin", false, false);
}

TEST_F(KilledMoveAcrossVolumes, AfterRandomDelaysOnALargeFolder) {
    const fs::path source = home / "Downloads/large";
    // One move that runs to its end gives the time span to kill in.
    fresh_vault();
    make_large(source);
    auto start = std::chrono::steady_clock::now();
    {
        MoveChild child(source, 0);
        ASSERT_TRUE(child.started());
        child.go();
        ASSERT_TRUE(child.wait());
    }
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_FALSE(fs::exists(source));
    std::uniform_int_distribution<long> delay(0, span.count());
    for (int i = 0; i < 10; ++i) {
        fresh_vault();
        make_large(source);
        const Manifest before = read_tree(source);
        {
            MoveChild child(source, 0);
            ASSERT_TRUE(child.started());
            child.go();
            std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
            child.kill();
            child.wait();
        }
        expect_nothing_lost(before, source, vault_home);
    }
}

}  // namespace

// The kill test of the move extended to restore and archive, and to a restore after a move
// killed while it removed its source: after every kill, a second attempt of the same
// command completes and every byte is at its place.
namespace {

using Step = CommandChild::At;

// Nothing of ours is left beside the item: an unfinished copy is never left to be taken
// for it.
void expect_no_partial_copy(const fs::path& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        EXPECT_NE(e.path().filename().string().rfind(".veltrane-partial-", 0), 0u) << e.path();
}

void make_many(const fs::path& root, int files) {
    fs::remove_all(root);
    for (int i = 0; i < files; ++i)
        write_file(root / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i)),
                   std::string(100 + i, static_cast<char>('a' + i % 26)));
}

TEST_F(KilledMoveAcrossVolumes, AtTheKthRemovalOfTheSourceThenRestoreBringsEveryByteBack) {
    const fs::path source = home / "Downloads/many";
    for (int k = 1; k < 100; ++k) {
        fresh_vault();
        make_many(source, 30);
        const Manifest before = read_tree(source);
        std::optional<bool> finished;
        {
            CommandChild child([&] { return vault::move_to_vault(source.string(), 14, "Downloads").ok(); }, k,
                               Step::Kill, "source entry removed");
            ASSERT_TRUE(child.started());
            child.go();
            finished = child.wait();
        }
        // Part of the files are still at the source, all of them in the vault.
        auto list = rows();
        ASSERT_EQ(list.size(), 1u) << k;
        EXPECT_EQ(error_of(vault::restore_from_vault(list[0].id)), std::nullopt) << "killed at removal " << k;
        EXPECT_EQ(read_tree(source), before) << k;
        EXPECT_TRUE(rows().empty()) << k;
        EXPECT_TRUE(vault_entries(vault_home).empty()) << k;
        if (finished) return;
    }
    ADD_FAILURE() << "the move never finished";
}

TEST_F(KilledMoveAcrossVolumes, RestoreKilledAtEachStepCompletesAtTheSecondAttempt) {
    const fs::path source = home / "Downloads/proj";
    for (int k = 1; k < 200; ++k) {
        fresh_vault();
        make_small(source);
        const Manifest before = read_tree(source);
        const auto item = moved(source);
        std::optional<bool> finished;
        {
            CommandChild child([&] { return vault::restore_from_vault(item.id).ok(); }, k);
            ASSERT_TRUE(child.started());
            child.go();
            finished = child.wait();
        }
        if (!finished) {
            // The next vault command removes what the killed restore left beside the place.
            (void)rows();
            expect_no_partial_copy(source.parent_path());
            EXPECT_EQ(error_of(vault::restore_from_vault(item.id)), std::nullopt) << "killed at step " << k;
        } else {
            EXPECT_TRUE(*finished) << k;
        }
        EXPECT_EQ(read_tree(source), before) << k;
        EXPECT_TRUE(fs::is_directory(source / "empty")) << k;
        EXPECT_TRUE(rows().empty()) << k;
        EXPECT_TRUE(vault_entries(vault_home).empty()) << k;
        expect_no_partial_copy(source.parent_path());
        if (finished) return;
    }
    ADD_FAILURE() << "the restore never finished";
}

// A move across volumes killed at any point before it began to remove its source leaves
// nothing behind: the next vault command drops its partial copy and its row, and the
// source is whole.
TEST_F(KilledMoveAcrossVolumes, BeforeItsSourceRemovalLeavesNothing) {
    for (const bool folder : {true, false}) {
        const fs::path source = home / (folder ? "Downloads/proj" : "Downloads/file.bin");
        for (int k = 1;; ++k) {
            ASSERT_LT(k, 200) << "the move never began to remove its source";
            fresh_vault();
            if (folder) make_small(source);
            else make_file(source);
            const Manifest before = read_tree(source);
            {
                CommandChild child([&] { return vault::move_to_vault(source.string(), 14, "Downloads").ok(); }, k);
                ASSERT_TRUE(child.started());
                child.go();
                if (child.wait()) break;  // it ran to its end before step k
            }
            if (!fs::exists(source) || read_tree(source) != before) break;  // killed while it removed its source
            EXPECT_TRUE(rows().empty()) << "killed at step " << k;
            EXPECT_TRUE(vault_entries(vault_home).empty()) << "killed at step " << k;
        }
    }
}

// A delete or purge killed once the entry was removed: the next command drops its row.
TEST_F(KilledMove, ADeleteOrPurgeKilledAfterTheEntryWentLeavesNoRow) {
    struct Command {
        const char* name;
        std::function<bool(std::int64_t id)> run;
    } commands[] = {
        {"delete", [](std::int64_t id) { return vault::delete_permanently(id).ok(); }},
        {"purge", [](std::int64_t) { return vault::purge_expired().ok(); }},
        {"purge all", [](std::int64_t) { return vault::purge_all().ok(); }},
    };
    for (const auto& c : commands) {
        fresh_vault();
        make_small(home / "Downloads/proj");
        const auto item = moved(home / "Downloads/proj", 0);
        platform::ScopedClock later(kMoveTime + std::chrono::seconds(1));
        {
            CommandChild child([&] { return c.run(item.id); }, 1, CommandChild::At::Kill, "entry removed");
            ASSERT_TRUE(child.started());
            child.go();
            ASSERT_EQ(child.wait(), std::nullopt) << c.name;
        }
        EXPECT_FALSE(fs::exists(item.vault_path)) << c.name;
        EXPECT_TRUE(rows().empty()) << c.name;
        EXPECT_TRUE(vault_entries(vault_home).empty()) << c.name;
    }
}

// Archives from this volume onto /dev/shm, killed at each file or folder the copy makes
// and after random delays.
class KilledArchive : public KilledMoveAcrossVolumes {
protected:
    const fs::path source = home / "Developer/app";
    const fs::path other_project = home / "Developer/tool";
    fs::path volume() const { return vault_home.parent_path() / "volume"; }
    std::optional<bool> archive_killed(int k, std::optional<std::chrono::microseconds> after = std::nullopt) {
        fs::remove_all(volume());
        fs::create_directories(volume());
        CommandChild child([&] { return archive::archive_project(source.string(), volume().string()).ok(); },
                           after ? 0 : k);
        if (!child.started()) return false;
        child.go();
        if (after) {
            std::this_thread::sleep_for(*after);
            child.kill();
        }
        return child.wait();
    }
    void expect_second_attempt_completes(const Manifest& before, const std::string& when) {
        auto again = archive::archive_project(source.string(), volume().string());
        EXPECT_EQ(error_of(again), std::nullopt) << when;
        EXPECT_EQ(read_tree(volume() / "app"), before) << when;
        expect_no_partial_copy(volume());
    }
};

TEST_F(KilledArchive, AtEachStepCompletesAtTheSecondAttempt) {
    make_small(source);
    write_file(other_project / "main.c", "int main;");
    const Manifest before = read_tree(source);
    for (int k = 1; k < 100; ++k) {
        auto finished = archive_killed(k);
        if (finished) {
            EXPECT_TRUE(*finished);
            EXPECT_EQ(read_tree(volume() / "app"), before);
            return;
        }
        // The unfinished copy is not the project: the destination is not there yet.
        EXPECT_FALSE(fs::exists(volume() / "app")) << k;
        // The next archive (of another project elsewhere) or vault command (here without a
        // vault database) removes it, from its record.
        if (k % 2) {
            fs::create_directories(volume().parent_path() / "volume2");
            EXPECT_TRUE(
                archive::archive_project(other_project.string(), (volume().parent_path() / "volume2").string()).ok());
            fs::remove_all(volume().parent_path() / "volume2");
        } else {
            EXPECT_TRUE(vault::list_vault().ok());
        }
        expect_no_partial_copy(volume());
        expect_second_attempt_completes(before, "killed at step " + std::to_string(k));
    }
    ADD_FAILURE() << "the archive never finished";
}

TEST_F(KilledArchive, AfterRandomDelaysCompletesAtTheSecondAttempt) {
    make_large(source);
    const Manifest before = read_tree(source);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(archive_killed(0), std::optional<bool>(true));
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::uniform_int_distribution<long> delay(0, span.count());
    for (int i = 0; i < 10; ++i) {
        const std::chrono::microseconds after(delay(rng));
        archive_killed(0, after);
        const std::string when = "killed after " + std::to_string(after.count()) + " µs";
        if (fs::exists(volume() / "app")) {
            // Killed after it was done: the archive is whole, and a second one is refused.
            EXPECT_EQ(read_tree(volume() / "app"), before) << when;
            expect_no_partial_copy(volume());
            continue;
        }
        expect_second_attempt_completes(before, when);
    }
}

// A restore killed once every piece was back, before the entry's last folder went: the
// next vault command removes the empty entry and its row, so that no entry is left listed
// that every later restore refuses.
TEST_F(KilledMove, ARestoreKilledAtItsVeryEndLeavesNoEntry) {
    fresh_vault();
    const fs::path place = home / "Downloads/proj";
    make_small(place);
    const Manifest before = read_tree(place);
    const auto item = moved(place);
    // Partly back already: the restore merges the rest into what stands.
    fs::create_directories(place);
    fs::rename(fs::path(item.vault_path) / "a.txt", place / "a.txt");
    {
        // Its pieces: sub (moved whole) and empty; the kill comes after the last of them.
        CommandChild child([&] { return vault::restore_from_vault(item.id).ok(); }, 2, CommandChild::At::Kill,
                           "placed");
        ASSERT_TRUE(child.started());
        child.go();
        ASSERT_EQ(child.wait(), std::nullopt) << "the restore ended before its second piece was back";
    }
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(vault_entries(home.path()).empty());
    EXPECT_EQ(read_tree(place), before);
}

// A move across volumes killed while it removed its source, after its copy was whole and
// had its entry's name: the next vault command finishes it. What still matches its copy
// leaves the source; a file saved again meanwhile stays, and the vault view is told so.
TEST_F(KilledMoveAcrossVolumes, KilledWhileItRemovedItsSourceTheNextCommandFinishesIt) {
    fresh_vault();
    const fs::path source = home / "Downloads/bulk";
    make_many(source, 30);
    const Manifest before = read_tree(source);
    {
        CommandChild child([&] { return vault::move_to_vault(source.string(), 14, "Downloads").ok(); }, 5,
                           CommandChild::At::Kill, "source entry removed");
        ASSERT_TRUE(child.started());
        child.go();
        ASSERT_EQ(child.wait(), std::nullopt);
    }
    // Two halves: some files removed from the source, all of them in the entry. One that is
    // still at the source is saved again, with the same length.
    const Manifest left = read_tree(source);
    ASSERT_FALSE(left.empty());
    ASSERT_LT(left.size(), before.size());
    const std::string saved = left.begin()->first;
    write_file(source / saved, std::string(left.begin()->second.size(), '!'));

    auto list = rows();  // the next vault command
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(read_tree(source), (Manifest{{saved, std::string(left.begin()->second.size(), '!')}}));
    Manifest in_vault = before;
    in_vault.erase(saved);
    EXPECT_EQ(read_tree(list[0].vault_path), in_vault);
    EXPECT_EQ(list[0].size_bytes, vault::dir_size_simple(list[0].vault_path));
    auto notices = platform::Json::parse(lib::handle_request({"vault_notices", platform::Json::object()}).json);
    ASSERT_EQ(notices["partly_moved"].size(), 1u) << notices.dump();
    EXPECT_EQ(notices["partly_moved"][0]["original_path"], source.string());
    EXPECT_EQ(notices["partly_moved"][0]["stayed"], platform::Json::array({(source / saved).string()}));
    // Once the entry is gone, so is what was said of it.
    ASSERT_EQ(error_of(vault::delete_permanently(list[0].id)), std::nullopt);
    notices = platform::Json::parse(lib::handle_request({"vault_notices", platform::Json::object()}).json);
    EXPECT_TRUE(notices["partly_moved"].empty());
}

}  // namespace

namespace {

// Records and notes are ours, but a file on disk may hold anything (edited by hand, or by
// another version): one that cannot be read as ours is dropped, and no vault command fails
// for it, now or later.
TEST_F(KilledMove, ARecordOrNoteThatCannotBeReadIsDroppedAndBlocksNothing) {
    const fs::path records = home / ".veltrane/unfinished";
    const std::vector<std::string> bad = {
        R"({"move": 1, "source": "/nowhere", "entry": "x", "started": ["soon", 1]})",
        R"({"move": 1, "source": "/nowhere", "entry": "x", "started": [1.5, -1]})",
        R"({"move": 1, "source": 7, "entry": "x", "started": [1, 1]})",
        R"({"restore": 1, "entry": 5, "original": "/nowhere"})",
        R"({"restore": 1, "entry": "x", "original": ["/nowhere"]})",
        R"({"partial": 7})",
        R"({"partial": "/nowhere/.x.veltrane-partial", "device": "one", "inode": 1})",
    };
    for (const auto& text : bad) {
        fresh_vault();
        write_file(home / "Downloads/kept", "kept");
        const auto item = moved(home / "Downloads/kept");
        write_file(records / "1-0-0.record", text + "\n");
        write_file(home / ".veltrane/notes" / (std::to_string(item.id) + ".json"),
                   R"({"id": )" + std::to_string(item.id) + R"(, "original_path": 3, "stayed": "all"})");
        for (const char* command : {"vault_list", "vault_notices", "vault_list"}) {
            const auto reply = lib::handle_request({command, platform::Json::object()});
            EXPECT_TRUE(reply.ok) << text << " " << command << ": " << reply.json;
        }
        EXPECT_FALSE(fs::exists(records / "1-0-0.record")) << text;
        const auto notices =
            platform::Json::parse(lib::handle_request({"vault_notices", platform::Json::object()}).json);
        EXPECT_EQ(notices["partly_moved"], platform::Json::array()) << text;
        EXPECT_EQ(rows().size(), 1u) << text;
    }
}

}  // namespace
