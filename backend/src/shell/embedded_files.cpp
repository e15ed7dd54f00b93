/*
 * Answers a request path with plain bytes and a content type. lookup normalises the path and tries
 * a fixed series of candidate names; find compares each with the table's keys, decompresses the
 * match and takes the type from its key. A candidate that is absent and one that fails to decode
 * look the same to lookup, which moves on to the next.
 */
#include "shell/embedded_files.h"

#include <brotli/decode.h>

#include <array>
#include <memory>

#include "platform/text.h"

namespace shell {

std::optional<std::string> decompress(std::string_view brotli) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    std::string out;
    std::array<std::uint8_t, 16384> buffer{};
    // The whole input is offered at once, so a decoder that asks for more input has met a
    // truncated stream. The decoder itself advances next_in and available_in between rounds.
    size_t available_in = brotli.size();
    auto next_in = reinterpret_cast<const std::uint8_t*>(brotli.data());
    for (;;) {
        size_t available_out = buffer.size();
        std::uint8_t* next_out = buffer.data();
        auto result =
            BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the result is examined, because the final round can deliver bytes too.
        // With 384 of the 16384 bytes left free, 16000 are taken.
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes after the end of the stream mean the entry is not what was stored.
            if (available_in != 0) return std::nullopt;
            return out;
        }
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt;  // an error, or a stream cut short
    }
}

std::string content_type(std::string_view path) {
    // Only the last segment is searched for a dot: "/v1.2/readme" has no extension and falls
    // through to the binary type.
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    std::string ext = dot == std::string_view::npos ? "" : platform::to_lower(std::string(name.substr(dot + 1)));
    if (ext == "html" || ext == "htm") return "text/html";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css") return "text/css";
    if (ext == "json" || ext == "map") return "application/json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    if (ext == "webp") return "image/webp";
    if (ext == "ico") return "image/vnd.microsoft.icon";
    if (ext == "woff") return "font/woff";
    if (ext == "woff2") return "font/woff2";
    if (ext == "ttf") return "font/ttf";
    if (ext == "txt") return "text/plain";
    if (ext == "wasm") return "application/wasm";
    return "application/octet-stream";
}

namespace {

std::optional<Asset> find(FileTable table, const std::string& path) {
    // Expects a path without its leading "/", which the table's keys carry.
    const std::string key = "/" + path;
    for (const auto& file : table) {
        if (file.path != key) continue;
        auto bytes = decompress(file.brotli);
        if (!bytes) return std::nullopt;
        return Asset{key, std::move(*bytes), content_type(key)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Asset> lookup(FileTable table, std::string_view request_path) {
    std::string path(request_path);
    // At most one slash goes from each end, and the emptiness checks cover "/", which is used up
    // by the first step. "/docs/" becomes "docs" and is tried as "docs", "docs.html",
    // "docs/index.html" and "index.html".
    if (!path.empty() && path.back() == '/') path.pop_back();
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";

    for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
        if (auto asset = find(table, candidate)) return asset;
    }
    return std::nullopt;
}

}  // namespace shell
