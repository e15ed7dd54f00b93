// Command bodies of the browser, footprint, snapshot, privacy and old-app finders.
#include "appfootprint/footprints.h"
#include "browser/browser_caches.h"
#include "lib/commands.h"
#include "oldapps/old_apps.h"
#include "privacy/privacy_scan.h"
#include "timemachine/snapshots.h"

namespace lib {

// A match only builds the body; the finder itself runs when that body is called. A name outside
// this group gives nullopt, which differs from a command that ran and found nothing.
std::optional<Body> app_finder_body(std::string_view name) {
    if (name == "detect_browser_caches")
        return Body([](const Args&) { return Reply::success(Json(browser::detect_browser_caches())); });
    if (name == "analyze_app_footprints")
        return Body([](const Args&) { return Reply::success(Json(appfootprint::analyze_footprints())); });
    if (name == "detect_time_machine")
        return Body([](const Args&) { return Reply::success(Json(timemachine::detect_snapshots())); });
    if (name == "scan_privacy")
        return Body([](const Args&) { return Reply::success(Json(privacy::scan_privacy())); });
    // The one body here that reads an argument: position 0, so the day count has to stay first in
    // the command's argument list.
    if (name == "find_old_apps")
        return Body([](const Args& args) { return Reply::success(Json(oldapps::find_old_apps(args.u64(0)))); });
    return std::nullopt;
}

}  // namespace lib
