/*
 * Checks the way from a request path to a served file: lookup tries a series of keys in a table of
 * brotli streams, decompresses the entry that fits and returns its key, bytes and content type.
 * Most tests use small tables or streams made in memory. The last two take the data built into the
 * program and compare it with the front end on disk and with the expected icon sizes.
 */
#include "shell/embedded_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "shell/brotli_encode.h"

namespace {

namespace fs = std::filesystem;
using shell::EmbeddedFile;

std::string brotli(const std::string& plain) { return shell::brotli_compress(plain, 5); }

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty string.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class LookupTest : public ::testing::Test {
protected:
    // Members are initialised in the order they stand: `files` uses `streams` and `table` uses
    // `files`, so this order has to stay. The fifth stream is plain text, which makes /broken.css
    // an entry that is found but cannot be decoded.
    std::vector<std::string> streams = {
        brotli("<page>"), brotli("script"), brotli("settings page"), brotli("docs index"), "not a brotli stream at all",
        brotli("icon")};
    std::vector<EmbeddedFile> files = {
        {"/index.html", streams[0]},      {"/assets/app.js", streams[1]}, {"/settings.html", streams[2]},
        {"/docs/index.html", streams[3]}, {"/broken.css", streams[4]},    {"/app-icon.svg", streams[5]},
    };
    shell::FileTable table{files};
};

TEST_F(LookupTest, AnswersByTheFallbackSteps) {
    struct Case {
        const char* request;
        const char* key;
        const char* body;
    };
    // "/settings" is no key, so "/settings.html" answers. "/docs" has neither an entry of its own
    // nor a "/docs.html", so "/docs/index.html" does. When no step fits, the answer is
    // "/index.html".
    const Case cases[] = {
        {"", "/index.html", "<page>"},
        {"/", "/index.html", "<page>"},
        {"/index.html", "/index.html", "<page>"},
        {"/assets/app.js", "/assets/app.js", "script"},
        {"/assets/app.js/", "/assets/app.js", "script"},  // trailing slash removed
        {"assets/app.js", "/assets/app.js", "script"},  // no leading slash
        {"/settings", "/settings.html", "settings page"},
        {"/docs", "/docs/index.html", "docs index"},
        {"/docs/", "/docs/index.html", "docs index"},
        {"/nothing/here", "/index.html", "<page>"},  // the page itself, not an error
        {"/broken.css", "/index.html", "<page>"},  // undecodable counts as missing
        {"/ASSETS/app.js", "/index.html", "<page>"},  // keys are exact
    };
    for (const auto& c : cases) {
        auto asset = shell::lookup(table, c.request);
        // Stops here on an empty result, which must not be dereferenced below.
        ASSERT_TRUE(asset) << c.request;
        // The key shows which step answered; the bytes show that its stream was decoded as well.
        EXPECT_EQ(asset->key, c.key) << c.request;
        EXPECT_EQ(asset->bytes, c.body) << c.request;
    }
}

// The type belongs to the key that answered and not to the request: "/missing.png" falls back to
// the page and is therefore text/html, not an image.
TEST_F(LookupTest, ContentTypeFollowsTheEntryThatAnswered) {
    EXPECT_EQ(shell::lookup(table, "/assets/app.js")->content_type, "text/javascript");
    EXPECT_EQ(shell::lookup(table, "/settings")->content_type, "text/html");
    EXPECT_EQ(shell::lookup(table, "/app-icon.svg")->content_type, "image/svg+xml");
    EXPECT_EQ(shell::lookup(table, "/missing.png")->content_type, "text/html");
}

TEST(LookupFailures, NothingToServeWhenEvenThePageIsMissingOrCorrupt) {
    std::string bad = "\x1b\x00garbage";
    std::vector<EmbeddedFile> files = {{"/index.html", bad}};
    // The last fallback is itself undecodable here, so the lookup ends empty.
    EXPECT_FALSE(shell::lookup(shell::FileTable(files), "/"));
    EXPECT_FALSE(shell::lookup(shell::FileTable(), "/index.html"));
}

TEST(Decompress, RejectsCutAndPaddedStreams) {
    std::string good = brotli(std::string(5000, 'x') + "end");
    // The whole stream has to decode first, or the refusals below would prove nothing.
    ASSERT_EQ(shell::decompress(good), std::string(5000, 'x') + "end");
    // Without its last two bytes the stream never reaches its end, so the part already decoded is
    // not returned.
    EXPECT_FALSE(shell::decompress(good.substr(0, good.size() - 2)));
    // Bytes after the end of a complete stream are refused too.
    EXPECT_FALSE(shell::decompress(good + "trailing"));
    EXPECT_FALSE(shell::decompress(""));
}

// Case does not matter in an extension, as "/a/b.JS" shows. The dot in "/dir.v2/file" belongs to a
// folder, so that path counts as having no extension and gets the general type.
TEST(ContentType, ByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},
        {"/a/b.JS", "text/javascript"},
        {"/x.mjs", "text/javascript"},
        {"/s.css", "text/css"},
        {"/i.svg", "image/svg+xml"},
        {"/i.png", "image/png"},
        {"/f.woff2", "font/woff2"},
        {"/d.json", "application/json"},
        {"/noext", "application/octet-stream"},
        {"/dir.v2/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(shell::content_type(path), type) << path;
}

// The generated table holds exactly the files of dist/, each decoding to the same bytes.
TEST(GeneratedTable, MatchesTheBuiltFrontEnd) {
    const fs::path dist = VELTRANE_DIST_DIR;
    if (!fs::exists(dist / "index.html")) GTEST_SKIP() << "the front end is not built";
    std::vector<std::string> on_disk;
    // Builds each name in the form of a table key: a leading slash, then the path below dist/ with
    // forward slashes.
    for (const auto& e : fs::recursive_directory_iterator(dist))
        if (e.is_regular_file()) on_disk.push_back("/" + fs::relative(e.path(), dist).generic_string());
    // Directory iteration has no fixed order. As the table's keys are compared unsorted, the table
    // itself has to be in sorted order for the lists to match.
    std::sort(on_disk.begin(), on_disk.end());

    std::vector<std::string> keys;
    for (const auto& file : shell::embedded_files()) {
        keys.push_back(std::string(file.path));
        auto plain = shell::decompress(file.brotli);
        ASSERT_TRUE(plain) << file.path;
        // The leading slash is cut off because joining a path with an absolute one discards the
        // left side, which would lose dist/.
        EXPECT_EQ(*plain, read(dist / std::string(file.path).substr(1))) << file.path;
        // A tiny file may grow when compressed, but has to stay within 15 bytes of its plain size.
        EXPECT_LT(file.brotli.size(), plain->size() + 16) << file.path;
    }
    EXPECT_EQ(keys, on_disk);
    auto page = shell::lookup(shell::embedded_files(), "/");
    ASSERT_TRUE(page);
    EXPECT_NE(page->bytes.find("<div id=\"root\"></div>"), std::string::npos);
}

// A PNG's size and colour type from its header.
struct PngHeader {
    unsigned width, height, colour_type;
};
PngHeader png_header(std::string_view png) {
    // PNG stores numbers with the highest byte first: 0, 0, 2, 0 gives 2 times 256, or 512. The
    // step through uint8_t keeps a signed char of 0x80 or more from filling the upper bits with
    // ones.
    auto be32 = [&](size_t at) {
        return (unsigned(uint8_t(png[at])) << 24) | (unsigned(uint8_t(png[at + 1])) << 16) |
               (unsigned(uint8_t(png[at + 2])) << 8) | unsigned(uint8_t(png[at + 3]));
    };
    // 33 bytes are the 8-byte signature and the whole IHDR chunk: length 4, type 4, data 13,
    // checksum 4.
    EXPECT_GE(png.size(), 33u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // The chunk's data begins at 16 with the width, then the height at 20, the bit depth at 24 and
    // the colour type at 25.
    return {be32(16), be32(20), unsigned(uint8_t(png[25]))};
}

TEST(GeneratedTable, IconsAreRgbaPicturesOfTheirSizes) {
    auto window = png_header(shell::window_icon_png());
    EXPECT_EQ(window.width, 32u);
    EXPECT_EQ(window.height, 32u);
    EXPECT_EQ(window.colour_type, 6u);  // RGBA
    auto status = png_header(shell::status_icon_png());
    EXPECT_EQ(status.width, 512u);
    EXPECT_EQ(status.height, 512u);
    EXPECT_EQ(status.colour_type, 6u);
}

}  // namespace
