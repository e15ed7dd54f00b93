/*
 * Checks how the text of lsof becomes the list of connections: which rows count, how they are
 * sorted and which are merged. Most input is literal text given straight to the parser; the last
 * test goes through the command with a canned runner that has no answer.
 */
#include <gtest/gtest.h>

#include "lib/commands.h"
#include "network/connections.h"
#include "platform/process.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The parser drops the first line unread, so input that is to yield rows has to start with this
// one.
const char* kHeading = "COMMAND     PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n";

// One string per connection, so that a single comparison covers the fields, the order and the
// number of rows.
std::vector<std::string> rows(const std::vector<network::NetworkConnection>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.process_name + "|" + c.pid + "|" + c.remote_address + "|" + c.status);
    return out;
}

}  // namespace

TEST(NetworkInspector, Rows) {
    auto list = network::parse_connections(
        std::string(kHeading) +
        "rapportd  412 me  4u IPv4 0x1 0t0 TCP *:49152 (LISTEN)\n"
        "mDNSRespo 199 me  5u IPv4 0x2 0t0 UDP *:5353\n"  // nine fields
        "Safari    900 me  7u IPv4 0x3 0t0 TCP 10.0.0.2:50000->17.1.1.1:443 (CLOSE_WAIT)\n"  // dropped
        "short     901 me  7u IPv4 0x3 0t0 TCP\n"  // eight fields
        "\tSafari \t 900   me 8u   IPv6 0x4 0t0 TCP [::1]:50001->[::1]:443   ESTABLISHED-ish  \r\n"  // substring
        "Zoom      300 me  9u IPv4 0x5 0t0 TCP 1.2.3.4:1->5.6.7.8:2 (ESTABLISHED) extra\n");
    // The address is the ninth field and the status the tenth; a row without a tenth, such as the
    // UDP one, counts as ESTABLISHED, and fields after it are ignored. Names sort by byte value,
    // so capitals come before small letters.
    EXPECT_EQ(rows(list),
              (std::vector<std::string>{"Safari|900|[::1]:50001->[::1]:443|ESTABLISHED-ish",
                                        "Zoom|300|1.2.3.4:1->5.6.7.8:2|(ESTABLISHED)",
                                        "mDNSRespo|199|*:5353|ESTABLISHED", "rapportd|412|*:49152|(LISTEN)"}));
}

TEST(NetworkInspector, SortAndNeighbourMerge) {
    // Merging works on the sorted list: the two "a" rows stand apart here but become neighbours,
    // and pid 1 stays because equal names keep their input order. The differing pid and status do
    // not prevent a merge.
    auto list = network::parse_connections(std::string(kHeading) +
                                           "b 2 u 1u IPv4 0 0t0 TCP x:1 (LISTEN)\n"
                                           "a 1 u 1u IPv4 0 0t0 TCP x:1 (LISTEN)\n"
                                           "b 3 u 1u IPv4 0 0t0 TCP x:1 (ESTABLISHED)\n"
                                           "b 3 u 1u IPv4 0 0t0 TCP x:2 (ESTABLISHED)\n"
                                           "b 4 u 1u IPv4 0 0t0 TCP x:1 (LISTEN)\n"
                                           "ab 5 u 1u IPv4 0 0t0 TCP x:1 (LISTEN)\n"
                                           "a 6 u 1u IPv4 0 0t0 TCP x:1 (ESTABLISHED)\n");
    // b's first two rows are neighbours with one address (one kept, the first); the third
    // comes after another address, so it stays. "a" sorts before "ab".
    EXPECT_EQ(rows(list), (std::vector<std::string>{"a|1|x:1|(LISTEN)", "ab|5|x:1|(LISTEN)", "b|2|x:1|(LISTEN)",
                                                    "b|3|x:2|(ESTABLISHED)", "b|4|x:1|(LISTEN)"}));
}

TEST(NetworkInspector, EmptyCases) {
    EXPECT_TRUE(network::parse_connections(kHeading).empty());
    EXPECT_TRUE(network::parse_connections("").empty());
    // The heading line is skipped even when it looks like a row.
    EXPECT_TRUE(network::parse_connections("a 1 u 1u IPv4 0 0t0 TCP x:1 (LISTEN)\n").empty());
    CannedRunner r;
    platform::ScopedRunner scoped(r);
    // An lsof that gives no answer yields an empty list, not an error.
    EXPECT_EQ(lib::handle_request({"get_network_connections"}).json, "[]");
    EXPECT_EQ(r.calls, std::vector<std::string>{"lsof -i -n -P"});
}
