// The size texts of largest-file lines: KB below 1 MiB, MB below 1 GiB, GB with one decimal.
#include <gtest/gtest.h>

#include "scanner/size_text.h"

TEST(ScanSizeText, Boundaries) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 KB"},
        {1536, "2 KB"},  // 1.5 rounds to the even digit
        {2560, "2 KB"},  // 2.5 as well
        {1'048'575, "1024 KB"},
        {1'048'576, "1 MB"},
        {2'000'000, "2 MB"},
        {1'073'741'823, "1024 MB"},
        {1'073'741'824, "1.0 GB"},
        {1'610'612'736, "1.5 GB"},
        {18'446'744'073'709'551'615ull, "17179869184.0 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(scanner::small_size_text(bytes), text) << bytes;
    EXPECT_EQ(scanner::largest_file_text("a \"b\".mov", 3 * 1024 * 1024), "a \"b\".mov \u2014 3 MB");
}
