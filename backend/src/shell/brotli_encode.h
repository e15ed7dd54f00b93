#pragma once
// Brotli compression of the page's files: the build's embedding tool and the tests that make
// a file table of their own.
#include <brotli/encode.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace shell {

inline std::string brotli_compress(const std::string& plain, int quality = BROTLI_MAX_QUALITY) {
    size_t size = BrotliEncoderMaxCompressedSize(plain.size());
    if (size == 0) size = plain.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                               reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

}  // namespace shell
