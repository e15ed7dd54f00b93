#pragma once
// The front end compiled into the program: each built file stored as a brotli stream,
// keyed by its path with a leading "/", and the lookup that serves the window's requests.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

struct EmbeddedFile {
    std::string_view path;  // "/index.html"
    std::string_view brotli;  // the compressed bytes
};

using FileTable = std::span<const EmbeddedFile>;

// The table generated from dist/ at build time (empty when the front end was not built).
FileTable embedded_files();

// The icons of backend/icons/, stored as they are (PNG).
std::string_view window_icon_png();  // 32 x 32
std::string_view status_icon_png();  // 512 x 512

struct Asset {
    std::string key;  // the table key that answered
    std::string bytes;
    std::string content_type;
};

// The plain bytes of a brotli stream; absent when it does not decode.
std::optional<std::string> decompress(std::string_view brotli);

// The content type that a path's extension gives.
std::string content_type(std::string_view path);

// Looks a requested path up: trailing and leading "/" removed, empty meaning "index.html";
// then the path, path + ".html", path + "/index.html" and at last "index.html". Each hit is
// decompressed anew; one that does not decode counts as missing. Absent only when nothing,
// not even the page itself, can be served.
std::optional<Asset> lookup(FileTable table, std::string_view request_path);

}  // namespace shell
