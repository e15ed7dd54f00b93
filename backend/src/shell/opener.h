#pragma once
// The URL opener: addresses the page hands over leave the window for the desktop's
// default handler. Only web, mail and telephone addresses; never files or paths.
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The scheme of an absolute URL, lower-cased; absent for relative references.
std::optional<std::string> url_scheme(std::string_view url);

// True for an http, https, mailto or tel URL with nothing a handler could misread
// (no control characters or blanks).
bool is_openable_url(std::string_view url);

// Opens an openable URL with the desktop's default handler; false when refused or failed.
bool open_url(const std::string& url);

}  // namespace shell
