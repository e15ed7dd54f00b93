#pragma once
// What the modes of the self-test program share. selftest.cpp holds the window's first
// starts and picks the mode from VELTRANE_SHELL_SELFTEST; each other mode has a file of its
// own (selftest_<mode>.cpp).
#include <gtk/gtk.h>

#include <string>

#include "shell/app.h"
#include "shell/tests/page_steps.h"

namespace shell::selftest {

// One line of the test's log on standard error: "selftest: LINE".
void report(const std::string& line);
// Saves what the window shows as a PNG; false when it could not.
bool save_window(GtkWidget* widget, const std::string& path);
// Where the pictures go (VELTRANE_SELFTEST_SHOTS); empty: none are taken.
std::string shots_dir();

// The steps of a mode, one every 20 ms on the window's main loop (testing::tick_every_20ms):
// a step waits for a page script's answer, for a time, or for something up to a deadline.
struct ModeSteps : testing::PageScripts {
    explicit ModeSteps(App& window_app) : PageScripts{window_app} {}
    virtual ~ModeSteps() = default;

    // The mode's next step, when one may run; false once there is none.
    virtual bool next() = 0;
    // Every 20 ms: the next step unless one is waited for; false once the mode has ended.
    bool tick() {
        if (!app.web_view()) return false;
        if (stopped) return finish();
        return holding() || next();
    }

    gint64 until = 0, deadline = 0;
    int start_stage = 0;

    static gint64 now() { return g_get_monotonic_time(); }
    void wait(double seconds) { until = now() + static_cast<gint64>(seconds * 1e6); }
    void give(double seconds) { deadline = now() + static_cast<gint64>(seconds * 1e6); }
    bool late() const { return now() > deadline; }
    bool stopped = false;  // something did not happen in time: the mode ends

    // True while no step may run: a script's answer or a wait is outstanding.
    bool holding() const { return busy || now() < until; }
    // `ready`, waited for up to the deadline: once that has passed without it, reports
    // `missed` and stops the mode.
    bool awaited(bool ready, const std::string& missed) {
        if (!ready && late()) {
            report(missed);
            stopped = true;
        }
        return ready;
    }
    // One step of bringing the page of a fresh home past its onboarding, until its first
    // commands have been answered; true once it is there.
    bool page_started();
    // The last step: reports "done" and chooses "Quit"; false, so the steps end.
    bool finish();
};

// VELTRANE_SHELL_SELFTEST=health (selftest_health.cpp).
void start_health_test(App& app);
// VELTRANE_SHELL_SELFTEST=web-process (selftest_web_process.cpp).
void start_web_process_test(App& app);
// VELTRANE_SHELL_SELFTEST=events (selftest_events.cpp).
void start_events_test(App& app);

}  // namespace shell::selftest
