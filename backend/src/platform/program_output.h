#pragma once
// Reading the text that programs print: lines split at line feeds (a carriage return
// before the feed dropped), fields at runs of whitespace, numbers from the whole field.
#include <cstdint>
#include <optional>
#include <string>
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

// How the `ps` stand-ins list a process that has no command path (a kernel thread, or a
// process whose executable cannot be read): its kernel name (bytes) in square brackets, as
// Linux ps shows such a process's arguments, as a name_field (text.h). A kernel name may
// hold "/" ("kworker/u8:2").
std::string kernel_name_entry(std::string_view name);
// The name of a process in a `ps` command column, as a reply's name text (name_text of its
// bytes): the whole kernel name of an entry made by kernel_name_entry, else the last
// component of the command path (the text after its last "/", or all of it).
std::string process_name(std::string_view command);

}  // namespace platform
