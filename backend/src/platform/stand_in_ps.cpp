#include "platform/stand_in_ps.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "platform/folders.h"
#include "platform/program_output.h"
#include "platform/stand_in_output.h"
#include "platform/text.h"

namespace platform {

namespace {

std::vector<long> process_ids(int proc_fd) {
    std::vector<long> pids;
    const int fd = ::dup(proc_fd);
    if (fd < 0) return pids;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return pids;
    }
    ::rewinddir(dir);
    while (dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name.empty() || name[0] < '0' || name[0] > '9') continue;
        long pid = 0;
        auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (ec == std::errc() && end == name.data() + name.size()) pids.push_back(pid);
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

// "<pid>/<file>", relative to /proc.
struct ProcEntry {
    char text[40];
    ProcEntry(long pid, std::string_view file) {
        char* end = std::to_chars(text, text + 20, pid).ptr;
        *std::copy(file.begin(), file.end(), end) = '\0';
    }
};

// The kernel's name from <pid>/comm as a kernel_name_entry: whole, without only the line
// feed the kernel ends it with (one inside the name is part of it); false when the process
// has gone.
bool append_kernel_name(int proc_fd, long pid, std::string& out) {
    const int fd = ::openat(proc_fd, ProcEntry(pid, "/comm").text, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return false;
    std::string_view name(buf, static_cast<std::size_t>(n));
    if (name.ends_with('\n')) name.remove_suffix(1);
    out.append(kernel_name_entry(name));
    return true;
}

}  // namespace

// Taken by every scan, listing and single-path verdict: one pass over /proc, and per process
// one link read (a second small read only where there is no executable, as for kernel threads).
RunResult ps_command_paths() {
    const int proc_fd = ::open(roots().proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc_fd < 0) return RunResult{};
    const std::vector<long> pids = process_ids(proc_fd);

    std::string out = "COMM\n";
    out.reserve(pids.size() * 48);
    char link[PATH_MAX];
    for (long pid : pids) {
        const ssize_t n = ::readlinkat(proc_fd, ProcEntry(pid, "/exe").text, link, sizeof link);
        if (n > 0) {
            std::string_view exe(link, static_cast<std::size_t>(n));
            // A replaced binary reads as "/path (deleted)"; the path is still what ran.
            constexpr std::string_view deleted = " (deleted)";
            if (exe.size() > deleted.size() && exe.ends_with(deleted)) exe.remove_suffix(deleted.size());
            out.append(name_field(exe));
        } else if (!append_kernel_name(proc_fd, pid, out)) {
            continue;
        }
        out += '\n';
    }
    ::close(proc_fd);

    return stand_in_output(std::move(out));
}

}  // namespace platform
