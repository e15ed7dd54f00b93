#pragma once
// For the programs that measure the real window (the self-test, the view benchmark): the
// window's web processes (WebKitWebProcess among this process's descendants, read from
// /proc) and the processor time they have used.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace shell::testing {

struct ProcStat {
    std::string comm;
    long parent = 0;
    unsigned long long ticks = 0;  // user and system time, in clock ticks
};

// /proc/PID/stat: the name stands between the first "(" and the last ")".
inline bool read_stat(long pid, ProcStat& out) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    out.comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    // After the name: state(0) ppid(1) ... utime(11) stime(12).
    if (fields.size() < 13) return false;
    out.parent = std::atol(fields[1].c_str());
    out.ticks = std::stoull(fields[11]) + std::stoull(fields[12]);
    return true;
}

// Whether the process read is a web process (by its name, cut to 15 bytes by the kernel).
inline bool is_web_process(const ProcStat& st) { return st.comm.rfind("WebKitWebProces", 0) == 0; }

// The web processes among the descendants of this process.
inline std::vector<long> web_processes() {
    std::map<long, ProcStat> all;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            const long pid = std::atol(entry->d_name);
            ProcStat st;
            if (pid > 0 && read_stat(pid, st)) all[pid] = st;
        }
        closedir(dir);
    }
    std::set<long> ours = {static_cast<long>(getpid())};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, st] : all)
            if (!ours.count(pid) && ours.count(st.parent)) grew = ours.insert(pid).second || grew;
    }
    std::vector<long> found;
    for (long pid : ours)
        if (is_web_process(all[pid])) found.push_back(pid);
    return found;
}

inline unsigned long long ticks_of(const std::vector<long>& pids) {
    unsigned long long sum = 0;
    for (long pid : pids) {
        ProcStat st;
        if (read_stat(pid, st)) sum += st.ticks;
    }
    return sum;
}

// Ticks as a share of one core over `seconds` (100 = one core busy).
inline double core_share(unsigned long long ticks, double seconds) {
    const long hz = sysconf(_SC_CLK_TCK);
    return seconds > 0 ? static_cast<double>(ticks) / static_cast<double>(hz > 0 ? hz : 100) / seconds * 100 : 0;
}

}  // namespace shell::testing
