/*
 * Checks the memory inspector from its two text parsers up to the whole reading. The parsers get
 * literal program text, while the totals run against a canned runner that answers by command line,
 * so leaving out an answer shows what a failed program does to the figures. The last test installs
 * no runner and reads this machine.
 */
#include <gtest/gtest.h>

#include "lib/commands.h"
#include "memory/memory_info.h"
#include "platform/process.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The runner is replaced for this one reading; r stays the caller's, who can look at the recorded
// calls afterwards.
memory::MemoryInfo info_with(CannedRunner& r) {
    platform::ScopedRunner scoped(r);
    return memory::get_memory_info();
}

}  // namespace

TEST(MemoryInspector, PressureWordsInOrder) {
    // "normal" wins over "warn" and "warn" over "critical", wherever they stand in the text:
    // "critical, with a warn" gives Warning.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"The system memory pressure is normal\n", "Normal"},
        {"warn then normal", "Normal"},
        {"critical, with a warn", "Warning"},
        {"critical", "Critical"},
        {"Warning", "Unknown"},  // matched case-sensitively
        {"", "Unknown"},
    };
    for (const auto& [text, level] : cases) EXPECT_EQ(memory::parse_pressure(text), level) << text;
}

TEST(MemoryInspector, ProcessRows) {
    auto list = memory::parse_top_consumers(
        "  PID    RSS COMM\n"
        "  101 123456 /Applications/Google Chrome.app/Contents/MacOS/Google Chrome Helper\n"
        "  102  50000 /usr/bin/exactly-the-limit\n"
        "  103\t\t50001   /usr/bin/just-over  \r\n"
        "  abc  60000 /usr/bin/bad-pid\n"
        "  105  70000 /usr/bin/folder/\n"
        "  106  lots /usr/bin/bad-size\n"
        "  107  90000\n");
    struct Row {
        std::string name;
        std::uint64_t bytes;
        std::uint32_t pid;
    };
    // Largest first, in bytes: 123456 KB × 1024 = 126418944. A pid that cannot be read becomes 0
    // and its row stays, but an unreadable size, a missing command or a size of exactly 50,000 KB
    // drops the row. The name is what follows the last slash, so a path ending in one gives an
    // empty name.
    const std::vector<Row> expected = {{"Google Chrome Helper", 126418944, 101},
                                       {"", 71680000, 105},
                                       {"bad-pid", 61440000, 0},
                                       {"just-over", 51201024, 103}};
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, expected[i].name) << i;
        EXPECT_EQ(list[i].memory_bytes, expected[i].bytes) << i;
        EXPECT_EQ(list[i].pid, expected[i].pid) << i;
    }

    // Twelve qualifying processes: ten stay, equal sizes in ps order.
    std::string text = "PID RSS COMM\n";
    for (int i = 1; i <= 12; ++i)
        text +=
            std::to_string(i) + " " + std::to_string(i <= 4 ? 60000 : 100000 + i) + " /p" + std::to_string(i) + "\n";
    // p12 down to p5 take the first eight places; p1 and p2, at 60000 KB, fill the last two, and
    // p3 and p4 fall off.
    auto many = memory::parse_top_consumers(text);
    ASSERT_EQ(many.size(), 10u);
    EXPECT_EQ(many.front().name, "p12");
    EXPECT_EQ(many[8].name, "p1");
    EXPECT_EQ(many[9].name, "p2");
}

TEST(MemoryInspector, Totals) {
    {
        CannedRunner r;
        r.answer("sysctl -n hw.memsize", "17179869184\n");
        r.answer("memory_pressure", "System-wide memory pressure level: warn\n");
        r.answer("ps -axo pid,rss,comm", "PID RSS COMM\n1 1000000 /a\n2 3000000 /b\n");
        auto info = info_with(r);
        EXPECT_EQ(r.calls,
                  (std::vector<std::string>{"sysctl -n hw.memsize", "memory_pressure", "ps -axo pid,rss,comm"}));
        EXPECT_EQ(info.total_bytes, 17179869184u);
        // Used memory is the sum over the processes, (1000000 + 3000000) × 1024, and free is the
        // total less that.
        EXPECT_EQ(info.used_bytes, 4096000000u);
        EXPECT_EQ(info.free_bytes, 17179869184u - 4096000000u);
        EXPECT_EQ(info.pressure, "Warning");
        EXPECT_EQ(platform::dump(platform::Json(info)),
                  R"({"total_bytes":17179869184,"used_bytes":4096000000,"free_bytes":13083869184,"pressure":"Warning",)"
                  R"("top_consumers":[{"name":"b","memory_bytes":3072000000,"pid":2},)"
                  R"({"name":"a","memory_bytes":1024000000,"pid":1}]})");
    }
    {
        // Only ps answers: the total is 0, so free is 0 rather than wrapping.
        CannedRunner r;
        r.answer("ps -axo pid,rss,comm", "PID RSS COMM\n1 1000000 /a\n");
        auto info = info_with(r);
        EXPECT_EQ(info.total_bytes, 0u);
        EXPECT_EQ(info.used_bytes, 1024000000u);
        EXPECT_EQ(info.free_bytes, 0u);
        EXPECT_EQ(info.pressure, "Unknown");
    }
    // An empty text, a negative number and 2^64, which is one too large for 64 bits, count as 0; a
    // leading plus sign is accepted.
    for (std::string memsize : {"", "-5\n", "+17\n", "18446744073709551616\n"}) {
        CannedRunner r;
        r.answer("sysctl -n hw.memsize", memsize);
        auto info = info_with(r);
        EXPECT_EQ(info.total_bytes, memsize == "+17\n" ? 17u : 0u) << memsize;
        EXPECT_EQ(info.free_bytes, info.total_bytes);
        EXPECT_TRUE(info.top_consumers.empty());
    }
}

TEST(MemoryInspector, RealPsColumnsOnThisMachine) {
    // The ps stand-in prints pid, rss and command in the columns read above: this process,
    // which holds more than 50,000 KB once it has touched that much memory, is listed.
    std::vector<char> ballast(80 * 1024 * 1024, 1);
    auto info = memory::get_memory_info();
    EXPECT_GT(info.total_bytes, 0u);
    EXPECT_NE(info.pressure, "Unknown");
    bool found = false;
    for (const auto& p : info.top_consumers) found = found || p.pid == static_cast<std::uint32_t>(getpid());
    // Ten larger processes may crowd this one out, so a full list passes too.
    EXPECT_TRUE(found || info.top_consumers.size() == 10) << platform::dump(platform::Json(info));
    // Reading the buffer after the call keeps its memory in use until the reading is done.
    EXPECT_EQ(ballast.back(), 1);
}
