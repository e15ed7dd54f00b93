/*
 * Decides whether a URL may go to the desktop and in what form; nothing is opened here.
 * openable_url first refuses blanks and control characters, then reads the scheme and applies that
 * scheme's rule. Web and telephone URLs pass unchanged, while a mailto URL is rebuilt from the
 * parts that are kept.
 */
#include "shell/opener.h"

#include <cctype>
#include <string>

#include "platform/text.h"

namespace shell {

std::optional<std::string> url_scheme(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
        // This is what turns away relative references that contain a colon: "a/b:c" fails at the
        // slash.
        if (!ok) return std::nullopt;
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

namespace {

// A field name as a mail program reads it: percent-decoded and lower-cased; absent when
// its escapes are broken.
std::optional<std::string> field_name(std::string_view field) {
    // Decoding serves the comparison only: "sub%6Aect=Hi" counts as subject. A field without "="
    // is taken whole as its name.
    auto name = platform::percent_decode(field.substr(0, field.find('=')));
    if (!name) return std::nullopt;
    for (char& c : *name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// "mailto:" and the addresses, then only the subject and body fields; the fragment goes.
std::string mailto_subject_and_body(std::string_view rest) {
    rest = rest.substr(0, rest.find('#'));
    const std::size_t query = rest.find('?');
    std::string out = "mailto:" + std::string(rest.substr(0, query));
    if (query == std::string_view::npos) return out;
    std::string_view fields = rest.substr(query + 1);
    // Stays "?" until a field is kept, so dropped leading fields leave no gap:
    // "x?cc=y&subject=Hi&body=Yo" gives "mailto:x?subject=Hi&body=Yo". Kept fields are copied with
    // their escapes untouched.
    char separator = '?';
    while (!fields.empty()) {
        const std::size_t amp = fields.find('&');
        const std::string_view field = fields.substr(0, amp);
        fields = amp == std::string_view::npos ? std::string_view() : fields.substr(amp + 1);
        const auto name = field_name(field);
        if (name && (*name == "subject" || *name == "body")) {
            out += separator;
            out += field;
            separator = '&';
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> openable_url(std::string_view url) {
    // The bytes are read as unsigned; as negative char values, those from 0x80 up would fall under
    // the first test and be refused.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    }
    auto scheme = url_scheme(url);
    if (!scheme) return std::nullopt;
    // The scheme was lower-cased character by character, so its length still matches the original
    // text; the extra one is the colon.
    const std::string_view rest = url.substr(scheme->size() + 1);
    if (*scheme == "http" || *scheme == "https") {
        // An address with a host: "http://" followed by something that is not a path.
        if (rest.size() > 2 && rest.substr(0, 2) == "//" && rest[2] != '/') return std::string(url);
        return std::nullopt;
    }
    if (*scheme == "tel" && !rest.empty()) return std::string(url);
    if (*scheme == "mailto") {
        std::string kept = mailto_subject_and_body(rest);
        // A bare "mailto:" means that neither an address nor a field was left, as with
        // "mailto:?cc=y", and is refused.
        if (kept.size() > std::string_view("mailto:").size()) return kept;
    }
    return std::nullopt;
}

bool is_openable_url(std::string_view url) { return openable_url(url).has_value(); }

}  // namespace shell
