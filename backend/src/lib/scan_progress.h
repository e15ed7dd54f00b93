#pragma once
// Turns each progress text of a scan into the event "scan-progress".
#include <functional>
#include <string>

#include "lib/commands.h"

namespace lib {

// Sends "scan-progress" with the text as a JSON string to every listener; a failed send
// is dropped so the scan goes on.
void emit_scan_progress(AppHandle* app, std::string text);

// The callback the scan takes, bound to the requesting window's application.
std::function<void(std::string)> scan_progress_callback(AppHandle* app);

}  // namespace lib
