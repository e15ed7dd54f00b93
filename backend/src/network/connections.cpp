/*
 * Runs lsof and reduces its table to the rows worth showing, each written to JSON with its text
 * unchanged. Rows are filtered by state first, then sorted by process name, and only then merged,
 * since merging compares neighbours alone.
 */
#include "platform/json.h"
#include "network/connections.h"

#include <algorithm>

#include "platform/process.h"
#include "platform/program_output.h"

namespace network {

void to_json(platform::Json& j, const NetworkConnection& v) {
    j = platform::Json::object();
    j["process_name"] = v.process_name;
    j["pid"] = v.pid;
    j["remote_address"] = v.remote_address;
    j["status"] = v.status;
}

std::vector<NetworkConnection> parse_connections(std::string_view output) {
    auto lines = platform::split_lines(output);
    std::vector<NetworkConnection> kept;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto f = platform::split_fields(lines[i]);
        if (f.size() < 9) continue;
        // Field 8 is the address and field 9, when present, the state. The state is searched
        // rather than compared, so "(LISTEN)" with its brackets passes.
        NetworkConnection c{std::string(f[0]), std::string(f[1]), std::string(f[8]),
                            f.size() >= 10 ? std::string(f[9]) : std::string("ESTABLISHED")};
        if (c.status.find("ESTABLISHED") == std::string::npos && c.status.find("LISTEN") == std::string::npos) continue;
        kept.push_back(std::move(c));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const NetworkConnection& a, const NetworkConnection& b) {
        return a.process_name < b.process_name;
    });
    // The first row of a run survives with its own pid and status. Addresses are not sorted, so
    // one process with rows A, A, B, A keeps A, B, A.
    kept.erase(std::unique(kept.begin(), kept.end(),
                           [](const NetworkConnection& a, const NetworkConnection& b) {
                               return a.process_name == b.process_name && a.remote_address == b.remote_address;
                           }),
               kept.end());
    return kept;
}

std::vector<NetworkConnection> get_active_connections() {
    auto lsof = platform::run("lsof", {"-i", "-n", "-P"});
    if (!lsof.started) return {};
    return parse_connections(lsof.output);
}

}  // namespace network
