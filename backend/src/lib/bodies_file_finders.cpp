// Command bodies of the duplicate and large-file finders.
#include "lib/commands.h"

namespace lib {

std::optional<Body> file_finder_body(std::string_view name) {
    return std::nullopt;
}

}  // namespace lib
