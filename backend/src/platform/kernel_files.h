#pragma once
// Reading the kernel's own files under the /proc and /sys roots (see folders.h), which
// the Linux stand-ins turn into the text of macOS programs.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The whole text of a small kernel file (their sizes read as 0, so they are read to the
// end); absent when it cannot be opened.
std::optional<std::string> read_kernel_file(const std::filesystem::path& p);
// The first line of such a file, trimmed; absent when it cannot be read or is empty.
std::optional<std::string> read_kernel_line(const std::filesystem::path& p);
// A file holding one integer (a sysfs attribute); absent when it does not hold one.
std::optional<std::int64_t> read_kernel_number(const std::filesystem::path& p);

// /proc/meminfo: each "Name: value kB" line as name → value in kB; empty when unreadable.
std::map<std::string, std::uint64_t> read_meminfo();

// The ids of the processes listed in /proc, ascending.
std::vector<pid_t> list_process_ids();
// The command path a process was started with, as ps shows it: its argv[0] where that
// names the program that runs (a link included, so "python3" rather than "python3.11"),
// else its executable's path (/proc/<pid>/exe), else its kernel name as a
// kernel_name_entry (program_output.h); as a name_field (text.h), so that a name holding a
// line feed or bytes that are not UTF-8 keeps its row and its bytes. Absent when the
// process has gone.
std::optional<std::string> process_command(pid_t pid);

// Entries of a folder whose names begin with `prefix`, in name order (natural order for
// the number after the prefix, so hwmon10 follows hwmon2).
std::vector<std::filesystem::path> numbered_entries(const std::filesystem::path& folder, const std::string& prefix);

}  // namespace platform
