#include "shell/command_queue.h"

#include <sys/resource.h>
#include <unistd.h>

#include <exception>
#include <system_error>
#include <utility>

namespace shell {

// A reply on its way to the window's thread, with what delivers it.
struct CommandQueue::Handoff {
    std::function<void(lib::Reply&&)> deliver;
    std::weak_ptr<const void> page;
    lib::Reply reply;
};

CommandQueue::CommandQueue(Post post) : post_(std::move(post)) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, kCommandStackBytes);
    if (rc == 0) rc = pthread_create(&worker_, &attr, &CommandQueue::thread_main, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start the command thread");
}

CommandQueue::~CommandQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    delivered_.notify_all();
    if (!joined_) pthread_join(worker_, nullptr);
}

void* CommandQueue::thread_main(void* self) {
    pthread_setname_np(pthread_self(), kCommandThreadName);
    // The commands yield the processor to the window: a busy machine slows a scan a little
    // rather than the window's answers. The worker pool a scan starts from here inherits it.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kCommandNiceness);
    static_cast<CommandQueue*>(self)->work();
    return nullptr;
}

void CommandQueue::submit(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;  // dropped here, on the window's thread
        pending_.push_back(std::move(job));
    }
    wake_.notify_one();
}

std::string CommandQueue::running() const {
    std::lock_guard lock(mutex_);
    return running_ ? running_->name : std::string();
}

std::size_t CommandQueue::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

lib::Reply CommandQueue::run_guarded(Job& job) {
    // A fault in a body answers the page; it must not end the worker and with it every
    // command after it.
    try {
        return job.run();
    } catch (const std::exception& e) {
        return lib::Reply::error(e.what());
    } catch (...) {
        return lib::Reply::error("the command failed with an unknown fault");
    }
}

void CommandQueue::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            if (stopping_) return;
            job = std::move(pending_.front());
            pending_.pop_front();
            running_ = Running{job.name, job.finish_before_exit};
        }
        auto handoff = std::make_unique<Handoff>();
        handoff->reply = run_guarded(job);
        handoff->deliver = std::move(job.deliver);
        handoff->page = std::move(job.page);
        job = Job{};
        {
            std::lock_guard lock(mutex_);
            running_.reset();
            awaiting_delivery_ = true;
        }
        body_done_.notify_all();
        // The handoff goes whole to the window's thread, which alone may drop what it holds.
        post_([this, moved = std::shared_ptr<Handoff>(std::move(handoff))] {
            const bool page_lives = moved->page.lock() != nullptr;
            if (page_lives && moved->deliver) moved->deliver(std::move(moved->reply));
            {
                std::lock_guard lock(mutex_);
                if (!page_lives) ++dropped_;
                awaiting_delivery_ = false;
            }
            delivered_.notify_all();
        });
        std::unique_lock lock(mutex_);
        delivered_.wait(lock, [&] { return stopping_ || !awaiting_delivery_; });
    }
}

bool CommandQueue::shutdown() {
    std::deque<Job> dropped;
    bool abandoned = false;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        dropped.swap(pending_);
        wake_.notify_all();
        delivered_.notify_all();
        body_done_.wait(lock, [&] { return !running_ || !running_->finish_before_exit; });
        abandoned = running_.has_value();
    }
    dropped.clear();  // here, on the window's thread: their deliveries hold window objects
    if (abandoned) return false;
    if (!joined_) {
        pthread_join(worker_, nullptr);
        joined_ = true;
    }
    return true;
}

}  // namespace shell
