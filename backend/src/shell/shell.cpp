#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "shell/app.h"
#include "shell/context.h"
#include "shell/embedded_files.h"

namespace shell {

void run(ReadyHook on_ready) {
    // The builder's parts are fixed: the opener and the updater components, the setup
    // handler and the command handler all belong to App. The table is the generated one.
    FileTable files = embedded_files();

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
    const int code = app.run_loop();
    std::fflush(stdout);
    std::exit(code);
}

}  // namespace shell
