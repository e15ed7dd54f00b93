// Command bodies of the storage scan.
#include "lib/commands.h"
#include "lib/scan_progress.h"
#include "scanner/scan.h"

namespace lib {

std::optional<Body> scan_body(std::string_view name) {
    // The scan reports no failure, so neither command ever answers with an error.
    if (name == "scan_storage") {
        return Body([](const Args&) { return Reply::success(Json(scanner::perform_scan())); });
    }
    if (name == "scan_storage_with_progress") {
        return Body([](const Args& args) {
            return Reply::success(Json(scanner::perform_scan_with_progress(scan_progress_callback(args.app))));
        });
    }
    return std::nullopt;
}

}  // namespace lib
