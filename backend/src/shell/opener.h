#pragma once
// The URL opener: addresses the page hands over leave the window for the desktop's
// default handler. Only web, mail and telephone addresses; never files or paths.
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The scheme of an absolute URL, lower-cased; absent for relative references.
std::optional<std::string> url_scheme(std::string_view url);

// The form of an http, https, mailto or tel URL that is handed to the desktop, absent for
// any other URL and for one with something a handler could misread (control characters or
// blanks). A mailto URL keeps only its subject and body fields: mail programs take others
// as orders ("attach=/etc/passwd" attaches that file).
std::optional<std::string> openable_url(std::string_view url);

// True when openable_url gives a form to open.
bool is_openable_url(std::string_view url);

// Opens the openable form of a URL with the desktop's default handler; false when refused
// or failed.
bool open_url(const std::string& url);

}  // namespace shell
