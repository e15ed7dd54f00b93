/*
 * Asks command-line programs about the machine and turns their text into the process snapshot and
 * the disk figures. A program that cannot be started leaves empty lists, false flags or zeros, not
 * an error. Process entries are stored in lower case, and the lookup lowers its argument to match
 * them.
 */
#include "scanner/system_state.h"

#include "platform/process.h"
#include "platform/program_output.h"
#include "platform/text.h"

namespace scanner {

namespace {

using platform::split_fields;
using platform::split_lines;

std::uint64_t parse_unsigned(std::string_view field) { return platform::parse_unsigned(field).value_or(0); }

// With -q docker prints one id or name per line, so blank output means there are none.
bool prints_something(const platform::RunResult& r) { return r.started && !platform::trim(r.output).empty(); }

// pgrep -x matches a process's own name: the last component of its listed path.
bool named_exactly(std::string_view entry, std::string_view name) { return platform::process_name(entry) == name; }

}  // namespace

SystemState SystemState::detect() {
    SystemState s;
    // One process listing answers both what runs and whether Docker does; pgrep (a second
    // pass over every process, and a child process) only where no listing could be taken.
    auto ps = platform::run("ps", {"-axo", "comm"});
    bool docker = false;
    if (ps.started) {
        for (auto line : split_lines(ps.output)) {
            const auto entry = platform::trim(line);
            // Compared before the entry is lower-cased, because the name asked for has a capital
            // letter.
            docker = docker || named_exactly(entry, "Docker");
            s.running_processes.push_back(platform::to_lower(entry));
        }
    } else {
        docker = platform::run("pgrep", {"-x", "Docker"}).succeeded();
    }
    // The docker program is asked only when Docker runs; otherwise both flags stay false.
    if (docker) {
        s.docker_running = true;
        s.docker_has_containers = prints_something(platform::run("docker", {"ps", "-q"}));
        s.docker_has_volumes = prints_something(platform::run("docker", {"volume", "ls", "-q"}));
    }
    return s;
}

// A match anywhere in the entry counts, folders of its path included: "Mail" is found in
// "/applications/mail.app".
bool SystemState::is_app_running(std::string_view name) const {
    const std::string needle = platform::to_lower(name);
    for (const auto& p : running_processes)
        if (p.find(needle) != std::string::npos) return true;
    return false;
}

DiskInfo get_disk_info() {
    auto df = platform::run("df", {"-k", "/"});
    if (!df.started) return {};
    auto lines = split_lines(df.output);
    if (lines.size() < 2) return {};
    // The first line holds df's headings. The second holds the volume's name, then its total, used
    // and available KiB, so a total of 1000 becomes 1024000 bytes.
    auto fields = split_fields(lines[1]);
    if (fields.size() < 4) return {};
    auto kib = [](std::string_view f) { return parse_unsigned(f) * 1024; };
    return DiskInfo{kib(fields[1]), kib(fields[2]), kib(fields[3])};
}

std::string format_size(std::uint64_t bytes) {
    constexpr double kGiB = 1073741824.0;
    constexpr double kMiB = 1048576.0;
    if (bytes < 1073741824ULL) return platform::fixed(static_cast<double>(bytes) / kMiB, 0) + " MB";
    return platform::fixed(static_cast<double>(bytes) / kGiB, 1) + " GB";
}

const SystemState& SharedSystemState::get() const {
    if (taken_) return *taken_;
    // Threads that arrive together wait here for one reading; afterwards own_ is only read.
    std::call_once(once_, [this] { own_ = SystemState::detect(); });
    return own_;
}

}  // namespace scanner
