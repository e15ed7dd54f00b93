#pragma once
// Reading the text that programs print: lines split at line feeds (a carriage return
// before the feed dropped), fields at runs of whitespace, numbers from the whole field.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

std::vector<std::string_view> split_lines(std::string_view text);
std::vector<std::string_view> split_fields(std::string_view line);
// The first `leading` fields and then the rest of the line after the whitespace that
// follows them, inner spaces kept (a command that holds spaces); fewer parts when the
// line runs out.
std::vector<std::string_view> split_fields_and_rest(std::string_view line, std::size_t leading);
// Digits only, with an optional leading "+"; absent when the whole field is not a number
// or it does not fit in 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view field);
// A decimal number (sign, digits, point, exponent) read from the whole field.
std::optional<double> parse_double(std::string_view field);

}  // namespace platform
