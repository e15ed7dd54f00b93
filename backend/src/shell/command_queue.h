#pragma once
// The program's commands run here, off the window's thread, so the window keeps answering
// the desktop while a scan or a move works: one worker runs them one at a time in the order
// they arrived, and hands each reply back to the window's thread, which answers the page.
// The next command starts only once that reply has been delivered: the order the page sees
// is the one it had when every command ran inside the request callback.
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/commands.h"

namespace shell {

class CommandQueue {
public:
    struct Job {
        std::string name;
        // Carried to its end even when the program is quitting (it changes files).
        bool finish_before_exit = false;
        // Runs on the worker. Holds nothing of the window: it is dropped there.
        std::function<lib::Reply()> run;
        // Runs on the window's thread with the reply, only while `page` lives; it is
        // dropped on the window's thread in every case, so it may hold window objects.
        std::function<void(lib::Reply&&)> deliver;
        std::weak_ptr<const void> page;
    };

    // Hands a task to the window's thread; called from the worker. It takes the task over
    // (no copy stays with the worker), runs tasks in the order handed, and drops a task that
    // never runs unrun.
    using Post = std::function<void(std::function<void()>)>;

    // Starts the worker; throws std::system_error when the thread cannot be started.
    explicit CommandQueue(Post post);
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Queues a command (window's thread). After shutdown() the job is dropped unrun.
    void submit(Job job);

    // The name of the command that is running; empty when none is.
    std::string running() const;
    // How many replies were dropped because their page had gone.
    std::size_t dropped() const;

    // Once the event loop has ended (window's thread): commands not started are dropped;
    // one that changes files is waited for. True when the worker has stopped; false when a
    // read-only command still runs: it is abandoned, and the process ends without it.
    bool shutdown();

private:
    struct Handoff;
    static void* thread_main(void* self);
    void work();
    lib::Reply run_guarded(Job& job);

    Post post_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;  // a job came, or the end
    std::condition_variable body_done_;  // the running command's body returned
    std::condition_variable delivered_;  // the last reply reached the window's thread
    std::deque<Job> pending_;
    struct Running {
        std::string name;
        bool finish_before_exit;
    };
    std::optional<Running> running_;
    std::size_t dropped_ = 0;
    bool awaiting_delivery_ = false;
    bool stopping_ = false;
    bool joined_ = false;
    pthread_t worker_{};
};

// The worker's stack, as large as the main thread's usual one: the commands ran there.
inline constexpr std::size_t kCommandStackBytes = 8u * 1024u * 1024u;
inline constexpr const char* kCommandThreadName = "commands";
inline constexpr int kCommandNiceness = 5;

}  // namespace shell
