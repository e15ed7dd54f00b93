#pragma once
// An entry's own metadata (links not followed) with its creation (birth) time, which only
// statx gives on Linux, and only on file systems that record it.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

struct FileTime {
    std::int64_t seconds = 0;  // since 1970
    std::uint32_t nanoseconds = 0;
};

struct EntryStat {
    std::uint64_t size = 0;
    std::optional<FileTime> birth;  // absent when the file system does not keep it
};

// Absent when the entry's metadata cannot be read.
std::optional<EntryStat> entry_stat(const std::filesystem::path& path);

}  // namespace platform
