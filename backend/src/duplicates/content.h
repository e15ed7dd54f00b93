#pragma once
// Reading file contents for the duplicate finder without disturbing access times.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace duplicates {

// Opens read-only with O_NOATIME where the kernel allows it (the caller owns the file or
// has CAP_FOWNER), otherwise plainly. -1 when the file cannot be opened.
int open_for_reading(const std::filesystem::path& p);

// One read of up to 4096 bytes from the start; absent when the file cannot be opened or read.
std::optional<std::string> read_prefix(const std::filesystem::path& p);

// Partitions files of one length `size`, whose first `known_equal` bytes already agree,
// into classes of byte-identical files. Files are compared chunk by chunk in lockstep and a
// class splits at its first differing chunk, so each file is read at most once. Files that
// cannot be read in full are dropped. Classes of two or more, members in input order,
// classes ordered by their first member.
std::vector<std::vector<std::size_t>> equal_classes(const std::vector<std::filesystem::path>& paths,
                                                    std::uint64_t size, std::uint64_t known_equal);

}  // namespace duplicates
