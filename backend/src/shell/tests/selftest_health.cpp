// VELTRANE_SHELL_SELFTEST=health: what the window's own drawing puts into the readings taken
// when the Health view opens. Opens that view three times, each time from Settings, and
// measures what the window's web process used while each of the first two readings after
// the opening (the view's live reading and its snapshot's) took its process sample: the
// sample is the last step of get_system_pulse, so the last 300 ms before the command ended.
// Reports "health opening N reading R snapshot S top NAME PERCENT": R and S as shares of one
// core, and the busiest process the page then shows ("none" when it lists none).
#include <atomic>
#include <string>
#include <vector>

#include "shell/tests/selftest.h"
#include "shell/tests/web_process.h"

namespace shell::selftest {

namespace {

constexpr int kOpenings = 3;
constexpr gint64 kSampleUs = 300'000;
constexpr const char* kReading = "get_system_pulse";

struct HealthTest : ModeSteps {
    using ModeSteps::ModeSteps;

    enum class Step { Start, Leave, Open, Measure, Done };
    Step step = Step::Start;
    int opening = 0;

    // Counted on the command worker as each reading starts.
    std::atomic<int> readings_started{0};
    int started_at_open = 0;
    bool measuring = false;
    std::vector<long> web = {};
    struct Point {
        gint64 time;
        unsigned long long ticks;
    };
    int watched = 0;  // 1 or 2: which reading after the opening is being watched
    std::vector<Point> points = {};
    std::vector<double> shares = {};

    // Every 10 ms: the web process's time while the watched reading runs.
    void beat() {
        if (!measuring) return;
        const int started = readings_started - started_at_open;
        const bool running = app.running_command() == kReading;
        if (watched > 0 && (started != watched || !running)) end_watch();
        if (running && started <= 2 && started != watched && started > static_cast<int>(shares.size())) {
            watched = started;
            points.clear();
        }
        if (watched > 0) points.push_back({now(), testing::ticks_of(web)});
    }

    // The watched reading has ended: the share over its last 300 ms.
    void end_watch() {
        const Point end = points.back();
        Point from = points.front();
        for (const Point& p : points)
            if (p.time <= end.time - kSampleUs) from = p;
        shares.push_back(testing::core_share(end.ticks - from.ticks, static_cast<double>(end.time - from.time) / 1e6));
        watched = 0;
        if (shares.size() == 2) measuring = false;
    }

    bool next() override {
        switch (step) {
            case Step::Start:
                if (page_started()) step = Step::Leave;
                return true;
            case Step::Leave:
                evaluate(testing::press_sidebar_script("Settings"), [this](const std::string& answer) {
                    if (answer != "pressed") {
                        report("Settings " + answer);
                        step = Step::Done;
                        return;
                    }
                    step = Step::Open;
                    wait(1.5);
                });
                return true;
            case Step::Open:
                if (!app.running_command().empty()) return true;
                web = testing::web_processes();
                started_at_open = readings_started;
                shares.clear();
                watched = 0;
                measuring = true;
                evaluate(testing::press_sidebar_script("Health"), [this](const std::string& answer) {
                    if (answer != "pressed") {
                        report("Health " + answer);
                        step = Step::Done;
                        return;
                    }
                    give(30);
                    step = Step::Measure;
                });
                return true;
            case Step::Measure:
                if (!awaited(shares.size() == 2 && app.running_command().empty(),
                             "health opening " + std::to_string(opening + 1) + ": the readings did not end"))
                    return true;
                // An idle machine may have no process busy enough to list: once the reading is
                // drawn, an empty list is an answer ("none"), not something to wait for.
                evaluate(
                    "(function(){if(!document.querySelector('.pulse-header'))return '';"
                    "var n=document.querySelector('.pulse-process-name'),p=document.querySelector('.pulse-process-pct');"
                    "return n&&p?n.textContent+' '+p.textContent:'none';})()",
                    [this](const std::string& top) {
                        if (top.empty() && !late()) return;  // the reading is not shown yet
                        ++opening;
                        report("health opening " + std::to_string(opening) + " reading " +
                               std::to_string(static_cast<int>(shares[0] + 0.5)) + " snapshot " +
                               std::to_string(static_cast<int>(shares[1] + 0.5)) + " top " +
                               (top.empty() ? "none" : top));
                        step = opening == kOpenings ? Step::Done : Step::Leave;
                    });
                return true;
            case Step::Done: return finish();
        }
        return false;
    }
};

}  // namespace

void start_health_test(App& app) {
    auto* test = new HealthTest(app);
    app.set_command_start_hook([test](const std::string& name) {
        if (name == kReading) ++test->readings_started;
    });
    g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
            static_cast<HealthTest*>(data)->beat();
            return G_SOURCE_CONTINUE;
        },
        test);
    testing::tick_every_20ms(test);
}

}  // namespace shell::selftest
