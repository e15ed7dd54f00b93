// Command bodies of the browser, footprint, snapshot, privacy and old-app finders.
#include "lib/commands.h"

namespace lib {

std::optional<Body> app_finder_body(std::string_view name) {
    return std::nullopt;
}

}  // namespace lib
