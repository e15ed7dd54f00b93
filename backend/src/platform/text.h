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
// A name as one field of a line of program text (the command column of ps): name_text
// with every control character, and a space at either end, escaped as a byte too, so that
// the name neither breaks the line nor loses the spaces that trimming the field would take.
// name_bytes reads it back.
std::string name_field(std::string_view bytes);
// The one text name_text gives for the bytes that `text` stands for (a name_field, or a
// name that came as text).
std::string canonical_name_text(std::string_view text);
// A name inside a sentence the page shows (a process named in a reading's summary): its
// name text between kQuoteOpen and kQuoteClose. A name text holds U+FDD0 only before two hex
// digits, so the page finds where the name begins and ends whatever the name holds, and
// draws it as a name; the isolates keep the name's direction from the sentence around it.
inline constexpr std::string_view kQuoteOpen = "\xEF\xB7\x90\xE2\x81\xA8";  // U+FDD0 U+2068
inline constexpr std::string_view kQuoteClose = "\xEF\xB7\x90\xE2\x81\xA9";  // U+FDD0 U+2069
std::string quoted_name(std::string_view text);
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
