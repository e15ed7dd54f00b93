/*
 * Assembles the application context and can run a builder for it on a separate thread with an
 * explicitly chosen stack size. A ThreadJob on the caller's stack carries the file table in and
 * brings either the context or a fault text back.
 */
#include "shell/context.h"

#include <pthread.h>

#include <cstring>
#include <optional>

namespace shell {

AppContext build_app_context(FileTable embedded_files) {
    AppContext context;
    context.config = &app_config();
    context.embedded_files = embedded_files;
    context.window_icon = window_icon_png();
    context.status_item_icon = status_icon_png();
    return context;
}

namespace {

struct ThreadJob {
    FileTable files;
    const std::function<AppContext(FileTable)>* builder;
    std::optional<AppContext> result;
    std::string fault;
};

void* context_thread(void* arg) {
    auto* job = static_cast<ThreadJob*>(arg);
    // Linux allows 16 bytes for a thread name with its terminator; this one has 15 characters, so
    // it just fits.
    pthread_setname_np(pthread_self(), kContextThreadName);
    try {
        job->result = (*job->builder)(job->files);
    } catch (const std::exception& e) {
        // An exception that left a thread's start function would end the process, so it is turned
        // into text for the waiting caller.
        job->fault = std::string("thread '") + kContextThreadName + "' failed: " + e.what();
    } catch (...) {
        job->fault = std::string("thread '") + kContextThreadName + "' failed";
    }
    return nullptr;
}

}  // namespace

std::variant<AppContext, ContextFailure> build_context_on_thread(FileTable embedded_files,
                                                                 const std::function<AppContext(FileTable)>& builder) {
    ThreadJob job{embedded_files, &builder, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, kContextStackBytes);
    pthread_t thread;
    // The pthread calls return their error number instead of setting errno, hence strerror(rc)
    // below. A refused stack size skips the creation.
    if (rc == 0) rc = pthread_create(&thread, &attr, context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return ContextFailure{std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc)};
    // The job lives in this stack frame, so the thread must have ended before the result is read
    // or the function returns.
    pthread_join(thread, nullptr);
    if (job.result) return *job.result;
    return ContextFailure{job.fault + "\nthe generated application context failed during creation"};
}

}  // namespace shell
