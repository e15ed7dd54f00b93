#pragma once
// What the modes of the self-test program share. selftest.cpp holds the window's first
// starts and picks the mode from VELTRANE_SHELL_SELFTEST; each other mode has a file of its
// own (selftest_<mode>.cpp).
#include <gtk/gtk.h>

#include <string>

#include "shell/app.h"

namespace shell::selftest {

// One line of the test's log on standard error: "selftest: LINE".
void report(const std::string& line);
// The text as a JavaScript string literal.
std::string js_string(const std::string& text);
// Saves what the window shows as a PNG; false when it could not.
bool save_window(GtkWidget* widget, const std::string& path);
// Where the pictures go (VELTRANE_SELFTEST_SHOTS); empty: none are taken.
std::string shots_dir();

// VELTRANE_SHELL_SELFTEST=health (selftest_health.cpp).
void start_health_test(App& app);
// VELTRANE_SHELL_SELFTEST=web-process (selftest_web_process.cpp).
void start_web_process_test(App& app);
// VELTRANE_SHELL_SELFTEST=events (selftest_events.cpp).
void start_events_test(App& app);

}  // namespace shell::selftest
