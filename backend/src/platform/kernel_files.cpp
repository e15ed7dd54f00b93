#include "platform/kernel_files.h"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <tuple>

#include "platform/folders.h"
#include "platform/program_output.h"
#include "platform/text.h"

namespace platform {

namespace fs = std::filesystem;

std::optional<std::string> read_kernel_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

std::optional<std::string> read_kernel_line(const fs::path& p) {
    auto text = read_kernel_file(p);
    if (!text) return std::nullopt;
    auto lines = split_lines(*text);
    if (lines.empty()) return std::nullopt;
    std::string line(trim(lines.front()));
    if (line.empty()) return std::nullopt;
    return line;
}

std::optional<std::int64_t> read_kernel_number(const fs::path& p) {
    auto line = read_kernel_line(p);
    if (!line) return std::nullopt;
    std::string_view v = *line;
    bool negative = !v.empty() && v.front() == '-';
    if (negative) v.remove_prefix(1);
    auto n = parse_unsigned(v);
    if (!n || *n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return negative ? -static_cast<std::int64_t>(*n) : static_cast<std::int64_t>(*n);
}

std::map<std::string, std::uint64_t> read_meminfo() {
    std::map<std::string, std::uint64_t> values;
    auto text = read_kernel_file(roots().proc / "meminfo");
    if (!text) return values;
    for (auto line : split_lines(*text)) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        auto fields = split_fields(line.substr(colon + 1));
        if (fields.empty()) continue;
        if (auto v = parse_unsigned(fields[0])) values.emplace(std::string(line.substr(0, colon)), *v);
    }
    return values;
}

std::vector<pid_t> list_process_ids() {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (fs::directory_iterator it(roots().proc, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (auto n = parse_unsigned(name); n && name.front() != '+' && *n > 0 && *n <= INT32_MAX)
            pids.push_back(static_cast<pid_t>(*n));
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

namespace {

// The kernel's short name of a process: the file name it was started from, cut to 15 bytes.
constexpr std::size_t kShortNameBytes = 15;

// argv[0] from <pid>/cmdline, read no further than a path can reach; empty for kernel
// threads and processes that have ended.
std::string first_argument(const fs::path& dir) {
    std::ifstream in(dir / "cmdline", std::ios::binary);
    std::string bytes(PATH_MAX + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes.substr(0, bytes.find('\0'));
}

// The kernel's short name from <pid>/comm, whole: without the line feed the kernel ends it
// with, a line feed inside it kept; absent when unreadable or empty.
std::optional<std::string> kernel_short_name(const fs::path& comm) {
    auto name = read_kernel_file(comm);
    if (!name) return std::nullopt;
    if (name->ends_with('\n')) name->pop_back();
    if (name->empty()) return std::nullopt;
    return name;
}

// argv[0] is the path the process was started with only where it names the program that
// runs: programs that rewrite their arguments into a title (browsers, servers: "sshd:
// user@pts/0") leave text that names nothing. It does when, read in the process's own root
// or working folder, it is the running executable (a link named otherwise included); or when
// its last component is the kernel's short name, which comes from the file the process was
// started from (how a command found on the search path is checked, and the only check open
// where another user's executable cannot be read).
bool names_the_program(const fs::path& dir, const std::string& arg0, const std::optional<std::string>& short_name) {
    if (arg0.empty()) return false;
    if (arg0.find('/') != std::string::npos) {
        struct stat exe = {};
        struct stat started = {};
        const fs::path from = dir / (arg0.front() == '/' ? "root" : "cwd");
        if (::stat((dir / "exe").c_str(), &exe) == 0 && ::stat((from.string() + "/" + arg0).c_str(), &started) == 0 &&
            exe.st_dev == started.st_dev && exe.st_ino == started.st_ino)
            return true;
    }
    return short_name && !short_name->empty() &&
           arg0.substr(arg0.rfind('/') + 1).substr(0, kShortNameBytes) == *short_name;
}

}  // namespace

std::optional<std::string> process_command(pid_t pid) {
    const fs::path dir = roots().proc / std::to_string(pid);
    auto short_name = kernel_short_name(dir / "comm");
    std::string arg0 = first_argument(dir);
    // An argv[0] that reads like a kernel name entry would be taken for one: the executable's
    // path says the same without that doubt.
    const bool bracketed = arg0.size() >= 2 && arg0.front() == '[' && arg0.back() == ']';
    if (!bracketed && names_the_program(dir, arg0, short_name)) return name_field(arg0);
    std::error_code ec;
    fs::path exe = fs::read_symlink(dir / "exe", ec);
    if (!ec && !exe.empty()) {
        std::string path = exe.string();
        // A replaced binary reads as "/path (deleted)"; the path is still what ran.
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
        return name_field(path);
    }
    // Kernel threads have no executable, and other users' links are closed to us: the kernel's
    // name, whole, marked as a name rather than a path.
    if (short_name) return kernel_name_entry(*short_name);
    return std::nullopt;
}

std::vector<fs::path> numbered_entries(const fs::path& folder, const std::string& prefix) {
    std::vector<std::tuple<std::uint64_t, std::string, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        std::size_t i = prefix.size();
        std::uint64_t number = 0;
        while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) && number < UINT32_MAX)
            number = number * 10 + static_cast<std::uint64_t>(name[i++] - '0');
        found.emplace_back(number, name, it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (auto& f : found) out.push_back(std::get<2>(f));
    return out;
}

}  // namespace platform
