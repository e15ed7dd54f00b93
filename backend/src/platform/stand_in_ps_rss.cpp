/*
 * Builds the table in one pass over the process ids, reading each process's size and command as it
 * goes; a process that ends on the way loses its row without failing the listing.
 */
#include "platform/stand_in_ps_rss.h"

#include <fmt/format.h>
#include <unistd.h>

#include "platform/folders.h"
#include "platform/kernel_files.h"
#include "platform/program_output.h"
#include "platform/stand_in_output.h"

namespace platform {

RunResult ps_resident_sizes() {
    const auto pids = list_process_ids();
    if (pids.empty()) return RunResult{};
    const long page = sysconf(_SC_PAGESIZE);
    // Pages of 4096 bytes give 4, so 1000 resident pages print as 4000; 4 is also assumed when the
    // page size is unknown.
    const std::uint64_t page_kb = page > 0 ? static_cast<std::uint64_t>(page) / 1024 : 4;
    std::string out = "  PID    RSS COMM\n";
    for (pid_t pid : pids) {
        // statm: size, then resident, in pages.
        auto statm = read_kernel_line(roots().proc / std::to_string(pid) / "statm");
        if (!statm) continue;  // the process has gone
        auto fields = split_fields(*statm);
        if (fields.size() < 2) continue;
        auto command = process_command(pid);
        if (!command) continue;
        out += fmt::format("{:>5} {:>6} {}\n", pid, parse_unsigned(fields[1]).value_or(0) * page_kb, *command);
    }
    return stand_in_output(std::move(out));
}

}  // namespace platform
