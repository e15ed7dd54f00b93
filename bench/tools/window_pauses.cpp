// How long the window's main loop pauses while each command runs: the real window, each
// command sent from its page as the page sends them, and a heartbeat on the main loop every
// 10 ms; the longest gap between two beats is the longest time the window could not have
// answered the desktop. Prints one line per run: name, longest pause and the command's time
// from the page's side, both in ms. Used by bench/bench_window_pauses.sh.
//   BENCH_COMMANDS='[["scan_storage",{}],["get_item_children",{"path":"/x"}]]' bench_window_pauses
//   BENCH_REPEAT   runs of each command (default 3)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "shell/app.h"
#include "shell/menu.h"
#include "shell/shell.h"
#include "shell/tests/page_steps.h"

namespace {

struct Bench : shell::testing::PageScripts {
    std::vector<std::pair<std::string, platform::Json>> commands = {};
    int repeat = 3;
    std::size_t index = 0;
    int round = 0;
    int settle = 150;  // 3 s for the page's own first commands
    bool sent = false;
    gint64 last = 0, longest = 0, started = 0;
    bool measuring = false;

    void beat() {
        const gint64 now = g_get_monotonic_time();
        if (measuring && now - last > longest) longest = now - last;
        last = now;
    }

    bool tick() {
        if (!app.web_view()) return false;
        if (busy) return true;
        if (app.commands_seen_total() == 0 || --settle > 0) return true;
        if (index == commands.size()) {
            shell::on_menu_event(app, "quit");
            return false;
        }
        const auto& [name, args] = commands[index];
        if (!sent) {
            const std::string body = platform::dump(platform::Json(platform::dump(args)));
            measuring = true;
            longest = 0;
            last = started = g_get_monotonic_time();
            sent = true;
            evaluate("(function(){window.__benchDone='';fetch('/ipc/" + name + "',{method:'POST',body:" + body +
                         "}).then(function(r){window.__benchDone=String(r.status);},function(){"
                         "window.__benchDone='failed';});return 'sent';})()",
                     [](std::string) {});
            return true;
        }
        evaluate("window.__benchDone||''", [this, name = name](std::string status) {
            if (status.empty()) return;
            measuring = false;
            std::printf("pause %s %lld %lld %s\n", name.c_str(), static_cast<long long>(longest / 1000),
                        static_cast<long long>((g_get_monotonic_time() - started) / 1000), status.c_str());
            std::fflush(stdout);
            sent = false;
            settle = 25;  // half a second between runs
            if (++round == repeat) {
                round = 0;
                ++index;
            }
        });
        return true;
    }
};

void start(shell::App& app) {
    auto* bench = new Bench{{app}};
    if (const char* list = std::getenv("BENCH_COMMANDS")) {
        for (const auto& entry : platform::Json::parse(list)) bench->commands.emplace_back(entry[0], entry[1]);
    }
    if (const char* repeat = std::getenv("BENCH_REPEAT")) bench->repeat = std::max(1, std::atoi(repeat));
    g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
            static_cast<Bench*>(data)->beat();
            return G_SOURCE_CONTINUE;
        },
        bench);
    shell::testing::tick_every_20ms(bench);
}

}  // namespace

int main() { shell::run(&start); }
