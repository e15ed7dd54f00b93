/*
 * Drives shell::CommandQueue from two threads: the queue's worker runs the jobs, while the test's
 * thread plays the window's thread through FakeMain and decides when a reply is delivered. Jobs
 * made by job() write to a shared Log when they run and when their answer arrives, so the work of
 * both threads can be compared as one ordered list. Gates hold a job at a chosen point, which lets
 * a test drop a page or quit while that job is surely running. FakeMain and Log are declared
 * before the queue, because its worker may use them until the queue is gone.
 */
#include "shell/command_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/commands.h"

namespace {

using shell::CommandQueue;

// The window's thread, played by the test's own: tasks the worker hands over wait here
// until the test runs them.
class FakeMain {
public:
    // The callable keeps a bare pointer to this object, so the FakeMain has to outlive the queue
    // that posts through it. Posting returns without waiting for the task to run.
    CommandQueue::Post poster() {
        return [this](std::function<void()> task) {
            {
                std::lock_guard lock(mutex_);
                tasks_.push_back(std::move(task));
            }
            // Notified after the lock is let go, so the woken waiter does not run straight into a
            // mutex the poster still holds.
            changed_.notify_all();
        };
    }
    // Waits for the next handed task and runs it; false when none came (the test fails
    // instead of hanging).
    bool run_one() {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // The condition is tested before sleeping, so a task posted earlier is not missed, and
            // again after a spurious wake-up.
            if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !tasks_.empty(); })) return false;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Run outside the lock: a task, or the worker it sets going, may lead to another post, and
        // that needs the same mutex.
        task();
        return true;
    }
    // Stops at the first task that does not come, so a stuck queue costs one 30-second wait and
    // not one for each task left.
    bool run(int count) {
        for (int i = 0; i < count; ++i)
            if (!run_one()) return false;
        return true;
    }
    // A snapshot: the worker may post right after the lock is released, so an exact comparison
    // needs a worker that has nothing left to post.
    std::size_t waiting() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
};

// What happened, in order, from both threads.
struct Log {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    // Returns a copy made under the lock, because the worker may still add lines while the test
    // compares.
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// A one-way gate a job can wait at.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open_ = false;
    void open() {
        {
            std::lock_guard lock(mutex);
            open_ = true;
        }
        cv.notify_all();
    }
    // A wait that begins after open() returns true at once; false means the 30 seconds ran out.
    bool wait() {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
    }
};

// Stands for a window object a delivery holds: records the thread it is let go on.
struct WindowObject {
    explicit WindowObject(std::thread::id* where) : released_on(where) {}
    // Runs on the thread that drops the last shared_ptr, which is how a test learns where a
    // delivery was destroyed. The id it writes to has to outlive the object.
    ~WindowObject() { *released_on = std::this_thread::get_id(); }
    std::thread::id* released_on;
};

// Builds a job that reports to the log. A `run` passed in replaces the default one, so "start" is
// then logged only if that function does it. The answer line holds the reply's JSON text, which is
// why a name comes back in quotes: answer first "first".
CommandQueue::Job job(const std::string& name, Log& log, const std::shared_ptr<const void>& page,
                      std::function<lib::Reply()> run = nullptr) {
    CommandQueue::Job j;
    j.name = name;
    // The name is captured by copy, since callers pass temporaries that are gone before the worker
    // runs; the log is captured by reference.
    j.run = run ? std::move(run) : [name, &log] {
        log.add("start " + name);
        return lib::Reply::success(name);
    };
    j.deliver = [name, &log](lib::Reply&& reply) { log.add("answer " + name + " " + reply.json); };
    j.page = page;
    return j;
}

TEST(CommandQueue, OneAtATimeInArrivalOrderEachAfterTheAnswerBeforeIt) {
    FakeMain main;
    Log log;
    auto page = std::make_shared<int>(0);
    CommandQueue queue(main.poster());
    for (const char* name : {"scan_storage", "vault_list", "get_system_pulse"}) queue.submit(job(name, log, page));

    // The first reply waits for the window's thread: the second command has not started.
    ASSERT_TRUE(main.run_one());
    ASSERT_TRUE(main.run(2));
    EXPECT_EQ(log.all(), (std::vector<std::string>{
                             "start scan_storage",
                             "answer scan_storage \"scan_storage\"",
                             "start vault_list",
                             "answer vault_list \"vault_list\"",
                             "start get_system_pulse",
                             "answer get_system_pulse \"get_system_pulse\"",
                         }));
    // Read straight after the last delivery without a wait: the running name has to be cleared by
    // the time that delivery returns.
    EXPECT_EQ(queue.running(), "");
    EXPECT_EQ(main.waiting(), 0u);
}

TEST(CommandQueue, NextCommandWaitsWhileAReplyIsUndelivered) {
    FakeMain main;
    Log log;
    auto page = std::make_shared<int>(0);
    CommandQueue queue(main.poster());
    Gate second_ran;
    queue.submit(job("first", log, page));
    queue.submit(job("second", log, page, [&] {
        log.add("start second");
        second_ran.open();
        return lib::Reply::success(nullptr);
    }));
    // Give a worker that does not wait every chance to start the second command early.
    for (int i = 0; i < 100 && main.waiting() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above polls for at most 100 times 5 ms, half a second, until the first reply is
    // queued; these 50 ms more give a worker that runs ahead time to log "start second".
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(log.all(), std::vector<std::string>{"start first"});
    ASSERT_TRUE(main.run_one());
    // Delivering the first reply is what frees the worker. The gate opens after "start second" is
    // logged, so the command has truly begun.
    ASSERT_TRUE(second_ran.wait());
    ASSERT_TRUE(main.run_one());
    EXPECT_EQ(log.all(), (std::vector<std::string>{"start first", "answer first \"first\"", "start second",
                                                   "answer second null"}));
}

TEST(CommandQueue, ThrowingCommandAnswersWithAnErrorAndTheNextRuns) {
    FakeMain main;
    Log log;
    auto page = std::make_shared<int>(0);
    CommandQueue queue(main.poster());
    // An exception derived from std::exception is answered with its what() text.
    queue.submit(job("std", log, page, []() -> lib::Reply { throw std::runtime_error("disk vanished"); }));
    // An int carries no text, so a fixed sentence is the answer.
    queue.submit(job("other", log, page, []() -> lib::Reply { throw 42; }));
    queue.submit(job("after", log, page));
    ASSERT_TRUE(main.run(3));
    const auto lines = log.all();
    // Four lines and not six: the two throwing functions replace the default run and log no start.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "answer std \"disk vanished\"");
    EXPECT_EQ(lines[1], "answer other \"the command failed with an unknown fault\"");
    EXPECT_EQ(lines[2], "start after");
    EXPECT_EQ(lines[3], "answer after \"after\"");
}

TEST(CommandQueue, ReplyForAPageThatWentIsDroppedOnTheWindowsThread) {
    FakeMain main;
    Log log;
    auto gone = std::make_shared<int>(0);
    auto stays = std::make_shared<int>(0);
    CommandQueue queue(main.poster());
    std::thread::id released_on;
    Gate page_went;
    auto first = job("reading", log, gone, [&] {
        // EXPECT and not ASSERT, since a fatal assertion returns nothing and this function has to
        // return a reply.
        EXPECT_TRUE(page_went.wait());
        return lib::Reply::success("late");
    });
    auto held = std::make_shared<WindowObject>(&released_on);
    first.deliver = [&log, held](lib::Reply&& reply) { log.add("answer reading " + reply.json); };
    // From here the delivery holds the only reference, so the recorded id is that of the thread
    // that destroys the delivery.
    held.reset();
    queue.submit(std::move(first));
    queue.submit(job("next", log, stays));

    gone.reset();  // the page reloads while its command runs
    page_went.open();
    // Two tasks although one reply is dropped: that reply is still handed to the window's thread,
    // where its delivery is let go.
    ASSERT_TRUE(main.run(2));
    EXPECT_EQ(log.all(), (std::vector<std::string>{"start next", "answer next \"next\""}));
    EXPECT_EQ(queue.dropped(), 1u);
    EXPECT_EQ(released_on, std::this_thread::get_id());
}

TEST(CommandQueue, QuittingAbandonsAReadOnlyCommandAndDropsTheWaitingOnes) {
    FakeMain main;
    Log log;
    auto page = std::make_shared<int>(0);
    // Declared outside the queue's block, as the worker may use the gates until the queue's
    // destructor has waited for it.
    Gate scan_started, scan_may_end;
    std::thread::id released_on;
    {
        CommandQueue queue(main.poster());
        queue.submit(job("scan_storage", log, page, [&] {
            scan_started.open();
            EXPECT_TRUE(scan_may_end.wait());
            return lib::Reply::success(nullptr);
        }));
        auto waiting = job("vault_move", log, page);
        // The flag protects a command that has begun. This one is still waiting, so shutdown drops
        // it instead of running it.
        waiting.finish_before_exit = true;
        auto held = std::make_shared<WindowObject>(&released_on);
        waiting.deliver = [held](lib::Reply&&) {};
        held.reset();
        queue.submit(std::move(waiting));
        // Without this wait the quit could come before the scan began, and nothing would be
        // running to abandon.
        ASSERT_TRUE(scan_started.wait());

        EXPECT_FALSE(queue.shutdown());  // the scan still runs: the process may end now
        EXPECT_EQ(released_on, std::this_thread::get_id());  // the move that never started went here
        queue.submit(job("too_late", log, page));
        // Has to come before the block ends: the queue's destructor waits for the worker, and the
        // worker is held at this gate.
        scan_may_end.open();
    }  // the queue waits for its worker as it goes
    // Neither vault_move nor too_late ran, since the default run would have logged a start.
    EXPECT_EQ(log.all(), std::vector<std::string>{});
    EXPECT_EQ(main.waiting(), 1u);  // the scan's reply, never delivered
}

TEST(CommandQueue, QuittingWaitsForACommandThatChangesFiles) {
    FakeMain main;
    Log log;
    auto page = std::make_shared<int>(0);
    CommandQueue queue(main.poster());
    Gate started;
    std::atomic<bool> quitting{false}, finished{false};
    auto move = job("vault_move", log, page, [&] {
        started.open();
        while (!quitting) std::this_thread::yield();
        // Still working when the quit comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
        return lib::Reply::success(nullptr);
    });
    move.finish_before_exit = true;
    queue.submit(std::move(move));
    ASSERT_TRUE(started.wait());
    // Set just before the quit, so the job's last 100 ms overlap it; a shutdown that did not wait
    // would find `finished` still false.
    quitting = true;
    // True although the reply was never delivered: shutdown waits for the command itself, not for
    // its answer.
    EXPECT_TRUE(queue.shutdown());
    EXPECT_TRUE(finished);
    EXPECT_EQ(queue.running(), "");
}

// Names have to match whole and in exact case: "Vault_move" and "vault_mov" do not count as
// changing files.
TEST(CommandQueue, CommandsThatChangeFiles) {
    for (const char* name :
         {"vault_move", "vault_restore", "vault_purge", "vault_purge_all", "vault_delete_permanently",
          "archive_project", "init_vault", "record_health_snapshot", "record_storage_snapshot", "record_clean_action"})
        EXPECT_TRUE(lib::changes_files(name)) << name;
    for (const char* name :
         {"scan_storage", "scan_storage_with_progress", "get_item_children", "detect_duplicates", "get_system_pulse",
          "vault_list", "find_archive_candidates", "Vault_move", "vault_mov", "plugin:event|listen", ""})
        EXPECT_FALSE(lib::changes_files(name)) << name;
}

}  // namespace
