#include "scanner/system_state.h"

#include <charconv>

#include "platform/process.h"
#include "platform/text.h"

namespace scanner {

namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            if (start < text.size()) lines.push_back(text.substr(start));
            break;
        }
        auto line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = nl + 1;
    }
    return lines;
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::uint64_t parse_unsigned(std::string_view field) {
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    if (field.empty()) return 0;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec != std::errc() || end != field.data() + field.size()) return 0;
    return v;
}

bool prints_something(const platform::RunResult& r) {
    return r.started && !platform::trim(r.output).empty();
}

}  // namespace

SystemState SystemState::detect() {
    SystemState s;
    if (platform::run("pgrep", {"-x", "Docker"}).succeeded()) {
        s.docker_running = true;
        s.docker_has_containers = prints_something(platform::run("docker", {"ps", "-q"}));
        s.docker_has_volumes = prints_something(platform::run("docker", {"volume", "ls", "-q"}));
    }
    auto ps = platform::run("ps", {"-axo", "comm"});
    if (ps.started) {
        for (auto line : split_lines(ps.output)) s.running_processes.push_back(platform::to_lower(platform::trim(line)));
    }
    return s;
}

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

}  // namespace scanner
