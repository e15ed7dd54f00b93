#pragma once
// What the benchmarks that drive the real window share (window_pauses.cpp, view_cpu.cpp):
// scripts run in the page, and a step on the window's main loop every 20 ms.
#include <glib.h>

#include <functional>
#include <string>
#include <utility>

#include "shell/app.h"
#include "shell/tests/page_script.h"

namespace window_bench {

// Runs a script in the page; `busy` until its answer has come to `done`, so that a step waits
// for it.
struct PageScripts {
    shell::App& app;
    bool busy = false;

    void evaluate(const std::string& script, std::function<void(std::string)> done) {
        busy = true;
        shell::testing::evaluate_in_page(app.web_view(), script, [this, done = std::move(done)](std::string answer) {
            busy = false;
            done(std::move(answer));
        });
    }
};

// Calls bench->tick() on the main loop every 20 ms until it returns false.
template <class Bench>
void tick_every_20ms(Bench* bench) {
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            return static_cast<Bench*>(data)->tick() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        bench);
}

}  // namespace window_bench
