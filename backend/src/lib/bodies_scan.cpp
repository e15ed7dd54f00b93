// Command bodies of the storage scan.
#include "lib/commands.h"

namespace lib {

std::optional<Body> scan_body(std::string_view name) {
    return std::nullopt;
}

}  // namespace lib
