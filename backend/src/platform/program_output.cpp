/*
 * Cuts the text that programs print into string_views and turns single fields into numbers or
 * process names. The splitters copy no characters, so their parts stay valid only while the
 * caller's text does. The number readers refuse a field that is not used up to its end, so "12kB"
 * is absent rather than 12. kernel_name_entry and process_name share one format: the first puts
 * square brackets round a name, the second takes them off.
 */
#include "platform/program_output.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/text.h"

namespace platform {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
    // A feed ends a line and does not start another: "a\n\nb\n" gives "a", "" and "b", with no
    // empty fourth entry.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(start));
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
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::vector<std::string_view> split_fields_and_rest(std::string_view line, std::size_t leading) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        if (i == line.size()) break;
        // With leading 2, "7 1 /bin/my app " gives "7", "1" and "/bin/my app": only the outer
        // whitespace of the rest is trimmed.
        if (parts.size() == leading) {
            std::size_t end = line.size();
            while (end > i && is_space(line[end - 1])) --end;
            parts.push_back(line.substr(i, end - i));
            break;
        }
        std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        parts.push_back(line.substr(start, i - start));
    }
    return parts;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view field) {
    // from_chars takes no plus sign, so it is removed first; a lone "+" then counts as empty.
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    if (field.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return v;
}

std::optional<double> parse_double(std::string_view field) {
    if (field.empty()) return std::nullopt;
    // strtod needs a terminating NUL, which a string_view does not promise.
    std::string s(field);
    // strtod would accept hex, "inf" and "nan"; program figures are plain decimals.
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // Catches leftovers such as "1.2.3" and overflow such as "1e999", which strtod turns into
    // infinity.
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string kernel_name_entry(std::string_view name) { return "[" + name_field(name) + "]"; }

std::string process_name(std::string_view command) {
    if (command.size() >= 2 && command.front() == '[' && command.back() == ']')
        return canonical_name_text(command.substr(1, command.size() - 2));
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole command is kept.
    return canonical_name_text(command.substr(command.rfind('/') + 1));
}

}  // namespace platform
