#pragma once
// An entry's own metadata (links not followed) with its creation (birth) time, which only
// statx gives on Linux, and only on file systems that record it.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/files.h"

namespace platform {

struct EntryStat {
    std::uint64_t size = 0;
    std::optional<FileTime> birth;  // absent when the file system does not keep it
};

// Absent when the entry's metadata cannot be read.
std::optional<EntryStat> entry_stat(const std::filesystem::path& path);

}  // namespace platform
