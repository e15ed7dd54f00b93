#include "shell/opener.h"

#include <cctype>

namespace shell {

std::optional<std::string> url_scheme(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        if (!ok) return std::nullopt;
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

bool is_openable_url(std::string_view url) {
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    auto scheme = url_scheme(url);
    if (!scheme) return false;
    if (*scheme == "http" || *scheme == "https") {
        // An address with a host: "http://" followed by something that is not a path.
        auto rest = url.substr(scheme->size() + 1);
        return rest.size() > 2 && rest.substr(0, 2) == "//" && rest[2] != '/';
    }
    if (*scheme == "mailto" || *scheme == "tel") return url.size() > scheme->size() + 1;
    return false;
}

}  // namespace shell
