#include "shell/shell.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <variant>

#include "shell/app.h"
#include "shell/context.h"
#include "shell/single_instance.h"

namespace shell {

void run(ReadyHook on_ready, FileTable files) {
    // One running copy: a later start raises the first one's window and ends, or, where the
    // first is only finishing its work with its window gone, waits for it to end and takes
    // its place. Without a folder for the lock the application still runs, only not alone.
    static std::optional<SingleInstance> instance;
    if (auto claimed = SingleInstance::claim(instance_dir()); claimed.ok()) {
        instance.emplace(std::move(claimed).value());
    } else {
        std::fprintf(stderr, "veltrane: cannot make sure only one copy runs: %s\n", claimed.error().c_str());
    }
    if (instance && !instance->first()) {
        const auto reached = instance->ask_first_to_show(std::chrono::seconds(10), [] {
            std::fprintf(stderr, "veltrane: already running and finishing its work; this start waits for it to end\n");
        });
        if (reached == SingleInstance::Reached::Shown) {
            std::fprintf(stderr, "veltrane: already running; its window was brought to the front\n");
            std::exit(0);
        }
        if (reached == SingleInstance::Reached::Silent) {
            std::fprintf(stderr, "veltrane: already running, but it did not answer\n");
            std::exit(1);
        }
    }

    // The builder's parts are fixed: the opener and the updater components, the setup
    // handler and the command handler all belong to App.
    auto built = build_context_on_thread(files);
    if (auto* failure = std::get_if<ContextFailure>(&built)) {
        std::fprintf(stderr, "%s\n", failure->report.c_str());
        std::exit(101);
    }

    static App app(std::get<AppContext>(built), on_ready);
    if (auto built_app = app.build(); !built_app.ok()) {
        std::fprintf(stderr, "error while running the application: %s\n", built_app.error().c_str());
        std::exit(101);
    }
    if (instance && instance->listen_fd() >= 0) app.answer_later_starts(*instance);
    const int code = app.run_loop();
    std::fflush(stdout);
    if (app.left_a_command_running()) {
        // A scan or a reading still runs on the worker: nothing of it needs keeping, and
        // the objects it uses must not be torn down under it.
        std::fflush(stderr);
        _exit(code);
    }
    std::exit(code);
}

}  // namespace shell
