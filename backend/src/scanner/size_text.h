#pragma once
// The size texts of the largest-file lines, which step down to KB (format_size does not).
#include <cstdint>
#include <string>
#include <string_view>

namespace scanner {

// "{:.0} KB" below 1 MiB, "{:.0} MB" below 1 GiB, "{:.1} GB" from 1 GiB.
std::string small_size_text(std::uint64_t bytes);
// "{name} — {size}" with the small size text.
std::string largest_file_text(std::string_view name, std::uint64_t bytes);

}  // namespace scanner
