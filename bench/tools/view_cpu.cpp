// What each view costs while it only stands there: the real window on the given home, a
// scan, then each sidebar button pressed in turn; after a settling time, the processor time
// of the window's web process (WebKitWebProcess, found among this program's descendants in
// /proc) and of this process (the window and the command worker) over a sampling time.
// Prints one line per view: "cpu NAME WEB% APP%", each as a share of one core.
// Used by bench/bench_view_cpu.sh.
//   BENCH_VIEWS    labels of the sidebar buttons, comma-separated (default: all eight)
//   BENCH_SETTLE   seconds a view stands before it is measured (default 3)
//   BENCH_SECONDS  seconds it is measured (default 10)
//   BENCH_PAGE_SCRIPT  a script run in the page once the scan is done (to try a style)
//   BENCH_DIST     a folder of another build of the page to show instead of the one built in
//   BENCH_SLICE_MS  also prints, from each press on, the web process's share in slices of
//                  this many milliseconds, with the command the worker runs at each slice's
//                  end: "slice NAME START_MS WEB% COMMAND" (default 0: none)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json.h"
#include "shell/app.h"
#include "shell/menu.h"
#include "shell/shell.h"
#include "shell/tests/page_folder.h"
#include "shell/tests/page_steps.h"
#include "shell/tests/web_process.h"

namespace {

using shell::testing::ticks_of;
using shell::testing::web_processes;

struct Bench : shell::testing::PageScripts {
    std::vector<std::string> views = {};
    double settle_s = 3, measure_s = 10;
    std::string page_script = {};
    enum class Step { Page, Onboard, Scan, ScanDone, Prepare, Press, Settle, Measure, Done } step = Step::Page;
    std::size_t view = 0;
    gint64 until = 0, started = 0;
    std::vector<long> web = {};
    unsigned long long web_start = 0, app_start = 0;
    double slice_ms = 0;
    gint64 pressed = 0, slice_start = 0;
    unsigned long long slice_ticks = 0;

    // One slice of the timeline after a press, when its time has come.
    void slice() {
        if (slice_ms <= 0 || now() - slice_start < static_cast<gint64>(slice_ms * 1000)) return;
        if (web.empty()) web = web_processes();
        const unsigned long long ticks = ticks_of(web);
        const std::string running = app.running_command();
        std::printf("slice %s %lld %.0f %s\n", views[view].c_str(),
                    static_cast<long long>((slice_start - pressed) / 1000),
                    shell::testing::core_share(ticks - slice_ticks, static_cast<double>(now() - slice_start) / 1e6),
                    running.empty() ? "-" : running.c_str());
        std::fflush(stdout);
        slice_start = now();
        slice_ticks = ticks;
    }

    static gint64 now() { return g_get_monotonic_time(); }
    void wait(double seconds) { until = now() + static_cast<gint64>(seconds * 1e6); }

    bool tick() {
        if (!app.web_view()) return false;
        if (step == Step::Settle || step == Step::Measure) slice();
        if (busy || now() < until) return true;
        switch (step) {
            case Step::Page:
                if (app.commands_seen_total() == 0) return true;
                // A fresh home shows the onboarding: the page starts again as one that has seen it.
                evaluate(shell::testing::kOnboardedScript, [this](const std::string& answer) {
                    step = answer == "yes" ? Step::Scan : Step::Onboard;
                    wait(1);
                });
                return true;
            case Step::Onboard: step = Step::Page; return true;
            case Step::Scan:
                evaluate(
                    "(function(){const b=[...document.querySelectorAll('button')].find(b=>b.textContent==='Start Deep "
                    "Scan');if(!b)return '';b.click();return 'ok';})()",
                    [this](const std::string& answer) {
                        if (answer == "ok") step = Step::ScanDone;
                        wait(0.2);
                    });
                return true;
            case Step::ScanDone:
                evaluate("document.querySelector('.rescan-btn:not([disabled])')?'done':''",
                         [this](const std::string& answer) {
                             if (answer == "done") step = Step::Prepare;
                             wait(0.2);
                         });
                return true;
            case Step::Prepare:
                step = Step::Press;
                if (!page_script.empty()) evaluate(page_script, [](std::string) {});
                return true;
            case Step::Press: {
                if (view == views.size()) {
                    step = Step::Done;
                    shell::on_menu_event(app, "quit");
                    return false;
                }
                evaluate(shell::testing::press_sidebar_script(views[view]), [this](const std::string& answer) {
                    if (answer != "pressed") {
                        std::printf("cpu %s missing\n", views[view].c_str());
                        ++view;
                        return;
                    }
                    step = Step::Settle;
                    wait(settle_s);
                    web = web_processes();
                    pressed = slice_start = now();
                    slice_ticks = ticks_of(web);
                });
                return true;
            }
            case Step::Settle:
                web = web_processes();
                web_start = ticks_of(web);
                app_start = ticks_of({static_cast<long>(getpid())});
                started = now();
                step = Step::Measure;
                wait(measure_s);
                return true;
            case Step::Measure: {
                const double seconds = static_cast<double>(now() - started) / 1e6;
                const double web_share = shell::testing::core_share(ticks_of(web) - web_start, seconds);
                const double app_share =
                    shell::testing::core_share(ticks_of({static_cast<long>(getpid())}) - app_start, seconds);
                std::printf("cpu %s %.1f %.1f\n", views[view].c_str(), web.empty() ? -1.0 : web_share, app_share);
                std::fflush(stdout);
                ++view;
                step = Step::Press;
                return true;
            }
            case Step::Done: return false;
        }
        return true;
    }
};

double seconds_from(const char* name, double fallback) {
    const char* text = std::getenv(name);
    return text ? std::atof(text) : fallback;
}

void start(shell::App& app) {
    auto* bench = new Bench{{app}};
    std::string list = std::getenv("BENCH_VIEWS")
                           ? std::getenv("BENCH_VIEWS")
                           : "Dashboard,Explore,Recovery,Health,Duplicates,Browsers,Archive,Settings";
    std::stringstream names(list);
    for (std::string name; std::getline(names, name, ',');)
        if (!name.empty()) bench->views.push_back(name);
    if (const char* script = std::getenv("BENCH_PAGE_SCRIPT")) bench->page_script = script;
    bench->settle_s = seconds_from("BENCH_SETTLE", 3);
    bench->measure_s = seconds_from("BENCH_SECONDS", 10);
    bench->slice_ms = seconds_from("BENCH_SLICE_MS", 0);
    shell::testing::tick_every_20ms(bench);
}

}  // namespace

int main() { shell::run(&start, shell::testing::page_from_folder("BENCH_DIST")); }
