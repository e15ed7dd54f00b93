/*
 * Writes a byte count as a short size text and joins it to a file name; the unit is chosen from
 * the whole byte count before dividing, so 1610612736 bytes become "1.5 GB".
 */
#include "scanner/size_text.h"

#include "platform/text.h"

namespace scanner {

std::string small_size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1024ull * 1024;
    constexpr std::uint64_t kGiB = kMiB * 1024;
    const double b = static_cast<double>(bytes);
    if (bytes < kMiB) return platform::fixed(b / 1024.0, 0) + " KB";
    if (bytes < kGiB) return platform::fixed(b / 1048576.0, 0) + " MB";
    return platform::fixed(b / 1073741824.0, 1) + " GB";
}

std::string largest_file_text(std::string_view name, std::uint64_t bytes) {
    std::string text(name);
    text += " \u2014 ";
    text += small_size_text(bytes);
    return text;
}

}  // namespace scanner
