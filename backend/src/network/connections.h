#pragma once
// The network inspector: established connections and listening sockets from `lsof`.
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_fwd.h"

namespace network {

struct NetworkConnection {
    std::string process_name;
    std::string pid;  // as `lsof` prints it, never read as a number
    std::string remote_address;
    std::string status;
};

void to_json(platform::Json& j, const NetworkConnection& v);

// The table of `lsof -i -n -P`: rows of nine or more fields whose state holds
// "ESTABLISHED" or "LISTEN" (a nine-field row counts as established), sorted by process
// name (stable), neighbours with the same name and address merged.
std::vector<NetworkConnection> parse_connections(std::string_view output);

// Runs `lsof`; an empty list when it cannot be started.
std::vector<NetworkConnection> get_active_connections();

}  // namespace network
