#pragma once
// Text helpers shared by every module.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Bytes as UTF-8 with every invalid sequence replaced by U+FFFD: for program output and
// other text that names no file (different bytes may give the same text).
std::string lossy_utf8(std::string_view bytes);
// A file name or path (bytes) as text for a reply, reversibly: valid UTF-8 stays as it is;
// each byte that is not part of a valid character becomes U+FDD0 (a noncharacter) and two
// uppercase hex digits, and so does each byte of a U+FDD0 that the name itself holds.
// Two different names never share a text.
std::string name_text(std::string_view bytes);
// The bytes that name_text made a text of; any other text stands for its own bytes.
std::string name_bytes(std::string_view text);
// A path as text for a reply (name_text of its bytes), and back.
std::string path_text(const std::filesystem::path& p);
std::filesystem::path path_from_text(std::string_view text);
// Unicode lower and upper case (full case mapping).
std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);
// Fixed-point with `decimals` digits, exact halves to the even digit.
std::string fixed(double value, int decimals);
// "%XX" escapes decoded; absent when an escape is broken.
std::optional<std::string> percent_decode(std::string_view text);
// Whitespace trimmed at both ends.
std::string_view trim(std::string_view s);
// The parts with `separator` between them.
std::string join(const std::vector<std::string>& parts, std::string_view separator);
// Unicode white space (the White_Space property) trimmed at both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view utf8);

}  // namespace platform
