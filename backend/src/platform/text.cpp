#include "platform/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>

namespace platform {

namespace {

// The UTF-8 sequence that starts at `i`: its length when it is whole and valid; when it is
// not, 0, and `taken` says how many bytes the maximal subpart covers (the Unicode standard's
// recommended unit for one replacement).
std::size_t valid_sequence(const unsigned char* p, std::size_t n, std::size_t i, std::size_t& taken) {
    const unsigned char c = p[i];
    taken = 1;
    if (c < 0x80) return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) {
        len = 3;
        lo = 0xA0;
    } else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) {
        len = 3;
        hi = 0x9F;
    } else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) {
        len = 4;
        lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) {
        len = 4;
        hi = 0x8F;
    }
    if (len == 0) return 0;
    std::size_t j = 1;
    for (; j < len && i + j < n; ++j) {
        const unsigned char cc = p[i + j];
        const unsigned char l = j == 1 ? lo : 0x80, h = j == 1 ? hi : 0xBF;
        if (cc < l || cc > h) break;
    }
    taken = j;
    return j == len ? len : 0;
}

// U+FDD0, a noncharacter that no real name holds, followed by two hex digits: one byte of
// a name that is not UTF-8.
constexpr std::string_view kByteEscape = "\xEF\xB7\x90";

void append_byte_escape(std::string& out, unsigned char byte) {
    static const char digits[] = "0123456789ABCDEF";
    out += kByteEscape;
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::size_t i = 0;
    while (i < n) {
        std::size_t taken = 0;
        if (const std::size_t len = valid_sequence(p, n, i, taken)) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += kReplacement;
            i += taken;
        }
    }
    return out;
}

namespace {

// name_text, with `escaped(byte, at, size)` saying which further bytes that are whole
// characters by themselves (ASCII) are written as escapes too.
template <typename Escaped>
std::string name_text_escaping(std::string_view bytes, Escaped escaped) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::string out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        std::size_t taken = 0;
        const std::size_t len = valid_sequence(p, n, i, taken);
        if (len == 1 && escaped(p[i], i, n)) {
            append_byte_escape(out, p[i]);
            ++i;
            continue;
        }
        if (len != 0 && bytes.substr(i, len) != kByteEscape) {
            out.append(bytes.substr(i, len));
            i += len;
            continue;
        }
        // A byte that is not part of a valid character, or the escape character itself
        // (so that a real name holding it reads back as itself): every byte escaped.
        const std::size_t count = len != 0 ? len : taken;
        for (std::size_t k = 0; k < count; ++k) append_byte_escape(out, p[i + k]);
        i += count;
    }
    return out;
}

}  // namespace

std::string name_text(std::string_view bytes) {
    return name_text_escaping(bytes, [](unsigned char, std::size_t, std::size_t) { return false; });
}

std::string name_field(std::string_view bytes) {
    return name_text_escaping(bytes, [](unsigned char c, std::size_t at, std::size_t size) {
        return c < 0x20 || c == 0x7F || (c == ' ' && (at == 0 || at + 1 == size));
    });
}

std::string canonical_name_text(std::string_view text) { return name_text(name_bytes(text)); }

std::string quoted_name(std::string_view text) {
    return std::string(kQuoteOpen) + canonical_name_text(text) + std::string(kQuoteClose);
}

std::string name_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.substr(i, kByteEscape.size()) == kByteEscape && i + kByteEscape.size() + 2 <= text.size()) {
            const int hi = hex_digit(text[i + kByteEscape.size()]);
            const int lo = hex_digit(text[i + kByteEscape.size() + 1]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += kByteEscape.size() + 2;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::string path_text(const std::filesystem::path& p) { return name_text(p.native()); }

std::filesystem::path path_from_text(std::string_view text) { return std::filesystem::path(name_bytes(text)); }

namespace {

// Plain ASCII maps the same in every locale's case rules, and most paths are plain ASCII:
// they skip the conversion to UTF-16 and back.
bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::string to_lower(std::string_view utf8) {
    std::string out;
    if (is_ascii(utf8)) {
        out.assign(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string to_upper(std::string_view utf8) {
    std::string out;
    if (is_ascii(utf8)) {
        out.assign(utf8);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string fixed(double value, int decimals) {
    // glibc prints the exact binary value and rounds an exact half to even.
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "inf" : "-inf");
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

std::string_view trim(std::string_view s) {
    const char* ws = " \t\n\r\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::string_view trim_unicode(std::string_view utf8) {
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto n = static_cast<int32_t>(utf8.size());
    int32_t begin = 0;
    while (begin < n) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(p, next, n, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    int32_t end = n;
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(p, begin, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

}  // namespace platform
