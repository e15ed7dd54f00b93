#pragma once
// The vault's folder size and folder copy, on the platform's file-system layer.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace vault {

// Sum of the lengths of the regular files below `path` (or its own length for a file);
// links below the start are not followed, whatever cannot be read counts nothing.
std::uint64_t dir_size_simple(const std::filesystem::path& path);

// Copies a folder tree; the first failure as "mkdir failed: {}", "readdir failed: {}",
// "entry error: {}" or "copy failed: {}".
platform::Result<void> copy_dir_recursive(const std::filesystem::path& source,
                                          const std::filesystem::path& destination);

}  // namespace vault
