#include "platform/stand_in_ps.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/folders.h"
#include "platform/text.h"

namespace platform {

namespace fs = std::filesystem;

RunResult ps_command_paths() {
    const fs::path proc = roots().proc;
    std::error_code ec;
    fs::directory_iterator it(proc, ec);
    if (ec) return RunResult{};

    std::vector<long> pids;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        pids.push_back(std::stol(name));
    }
    std::sort(pids.begin(), pids.end());

    std::string out = "COMM\n";
    for (long pid : pids) {
        const fs::path dir = proc / std::to_string(pid);
        std::error_code link_ec;
        fs::path exe = fs::read_symlink(dir / "exe", link_ec);
        std::string line;
        if (!link_ec && !exe.empty()) {
            line = exe.string();
            // A replaced binary reads as "/path (deleted)"; the path is still what ran.
            const std::string deleted = " (deleted)";
            if (line.size() > deleted.size() && line.compare(line.size() - deleted.size(), deleted.size(), deleted) == 0)
                line.resize(line.size() - deleted.size());
        } else {
            std::ifstream comm(dir / "comm");
            if (!comm || !std::getline(comm, line)) continue;  // the process has gone
        }
        out += line;
        out += '\n';
    }
    RunResult r;
    r.started = true;
    r.exit_code = 0;
    r.output = lossy_utf8(out);
    return r;
}

}  // namespace platform
