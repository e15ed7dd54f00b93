// Command bodies of the vault and archive.
#include "lib/commands.h"

namespace lib {

std::optional<Body> vault_body(std::string_view name) {
    return std::nullopt;
}

}  // namespace lib
