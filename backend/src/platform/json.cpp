#include "platform/json.h"

namespace platform {

std::string dump(const Json& value) {
    // Compact, UTF-8 unescaped; invalid bytes become U+FFFD instead of throwing.
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace platform
