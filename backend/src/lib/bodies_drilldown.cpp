// Command bodies of the drill-down listing.
#include "lib/commands.h"

namespace lib {

std::optional<Body> drilldown_body(std::string_view name) {
    return std::nullopt;
}

}  // namespace lib
