#include "platform/stand_ins.h"

namespace platform {

std::optional<StandIn> find_stand_in(const std::string& program, const std::vector<std::string>& args) {
    return std::nullopt;
}

}  // namespace platform
