#include "lib/scan_progress.h"

namespace lib {

void emit_scan_progress(AppHandle* app, std::string text) {
    if (!app) return;
    try {
        app->emit("scan-progress", Json(std::move(text)));
    } catch (...) {
        // Delivery is best effort; the scan must not stop for it.
    }
}

std::function<void(std::string)> scan_progress_callback(AppHandle* app) {
    return [app](std::string text) { emit_scan_progress(app, std::move(text)); };
}

}  // namespace lib
