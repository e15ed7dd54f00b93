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
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/json.h"
#include "shell/app.h"
#include "shell/menu.h"
#include "shell/shell.h"
#include "window_bench.h"

namespace {

struct ProcStat {
    std::string comm;
    long parent = 0;
    unsigned long long ticks = 0;  // user and system time, in clock ticks
};

// /proc/PID/stat: the name stands between the first "(" and the last ")".
bool read_stat(long pid, ProcStat& out) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    out.comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    // After the name: state(0) ppid(1) ... utime(11) stime(12).
    if (fields.size() < 13) return false;
    out.parent = std::atol(fields[1].c_str());
    out.ticks = std::stoull(fields[11]) + std::stoull(fields[12]);
    return true;
}

// The web processes among the descendants of this process.
std::vector<long> web_processes() {
    std::map<long, ProcStat> all;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            const long pid = std::atol(entry->d_name);
            ProcStat st;
            if (pid > 0 && read_stat(pid, st)) all[pid] = st;
        }
        closedir(dir);
    }
    std::set<long> ours = {static_cast<long>(getpid())};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, st] : all)
            if (!ours.count(pid) && ours.count(st.parent)) grew = ours.insert(pid).second || grew;
    }
    std::vector<long> found;
    for (long pid : ours)
        if (all[pid].comm.rfind("WebKitWebProces", 0) == 0) found.push_back(pid);
    return found;
}

unsigned long long ticks_of(const std::vector<long>& pids) {
    unsigned long long sum = 0;
    for (long pid : pids) {
        ProcStat st;
        if (read_stat(pid, st)) sum += st.ticks;
    }
    return sum;
}

struct Bench : window_bench::PageScripts {
    std::vector<std::string> views = {};
    double settle_s = 3, measure_s = 10;
    std::string page_script = {};
    enum class Step { Page, Onboard, Scan, ScanDone, Prepare, Press, Settle, Measure, Done } step = Step::Page;
    std::size_t view = 0;
    gint64 until = 0, started = 0;
    std::vector<long> web = {};
    unsigned long long web_start = 0, app_start = 0;

    static gint64 now() { return g_get_monotonic_time(); }
    void wait(double seconds) { until = now() + static_cast<gint64>(seconds * 1e6); }

    bool tick() {
        if (!app.web_view()) return false;
        if (busy || now() < until) return true;
        switch (step) {
            case Step::Page:
                if (app.commands_seen_total() == 0) return true;
                // A fresh home shows the onboarding: the page starts again as one that has seen it.
                evaluate(
                    "(function(){if(localStorage.getItem('veltrane-onboarded')==='true')return 'yes';"
                    "localStorage.setItem('veltrane-onboarded','true');location.reload();return 'reloaded';})()",
                    [this](const std::string& answer) {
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
                const std::string label = platform::dump(platform::Json(views[view]));
                evaluate(
                    "(function(){const b=[...document.querySelectorAll('.nav-btn')].find(b=>b.textContent.trim()."
                    "startsWith(" +
                        label + "));if(!b)return 'missing';b.click();return 'ok';})()",
                    [this](const std::string& answer) {
                        if (answer != "ok") {
                            std::printf("cpu %s missing\n", views[view].c_str());
                            ++view;
                            return;
                        }
                        step = Step::Settle;
                        wait(settle_s);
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
                const double per_tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
                const double web_share = static_cast<double>(ticks_of(web) - web_start) * per_tick / seconds * 100;
                const double app_share =
                    static_cast<double>(ticks_of({static_cast<long>(getpid())}) - app_start) * per_tick / seconds * 100;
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
    window_bench::tick_every_20ms(bench);
}

}  // namespace

int main() { shell::run(&start); }
