// Command bodies of the health monitor and history.
#include "lib/commands.h"

namespace lib {

std::optional<Body> health_body(std::string_view name) {
    return std::nullopt;
}

}  // namespace lib
