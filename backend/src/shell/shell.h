#pragma once
// The native shell: start-up, the window "main" with its web view, the status items, and
// the road of every command and event between the page and the back end.
#include "shell/embedded_files.h"

namespace shell {

class App;

// Called once the window exists and setup has run (tests drive the page from here).
using ReadyHook = void (*)(App&);

// Configures the shell, builds the application context on its own thread and runs the
// event loop. Ends the process: status 0 on "Quit" or when the window is closed, 101 when
// start-up fails. `files` is the page the window shows (a test gives another build of it).
[[noreturn]] void run(ReadyHook on_ready = nullptr, FileTable files = embedded_files());

}  // namespace shell
