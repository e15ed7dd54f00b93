#include "platform/stand_ins.h"

#include "platform/stand_in_ps.h"

namespace platform {

std::optional<StandIn> find_stand_in(const std::string& program, const std::vector<std::string>& args) {
    // Linux ps prints short names where macOS prints each executable's full path.
    if (program == "ps" && args == std::vector<std::string>{"-axo", "comm"}) return StandIn(ps_command_paths);
    return std::nullopt;
}

}  // namespace platform
