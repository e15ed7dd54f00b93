// The drill-down listing on a small tree of sparse files and links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "lib/commands.h"
#include "lib/drilldown.h"
#include "platform/process.h"
#include "scanner/dir_scan.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr std::uint64_t MiB = 1048576;

// The advisor's system probes answer from a table: nothing runs.
struct QuietSystem {
    CannedRunner runner;
    platform::ScopedRunner scoped{runner};
    QuietSystem() {
        runner.answer("pgrep -x Docker", "", 1);
        runner.answer("ps -axo comm", "COMM\n/sbin/launchd\n");
    }
};

std::vector<scanner::ScannedItem> children(const std::string& path) {
    auto result = lib::get_item_children(path);
    if (!result.ok()) ADD_FAILURE() << result.error();
    return result.ok() ? result.value() : std::vector<scanner::ScannedItem>{};
}

std::string error_of(const std::string& path) {
    auto result = lib::get_item_children(path);
    return result.ok() ? "<no error>" : result.error();
}

}  // namespace

TEST(DrillDown, ListsMeasuresAndJudgesChildren) {
    QuietSystem quiet;
    TempDir dir;
    const fs::path list = dir / "list";
    make_sparse(list / "exact", MiB);
    make_sparse(list / "small", MiB - 1);
    make_sparse(list / "folder/a", 2 * MiB);
    make_sparse(list / "folder/deep/b", MiB);
    make_sparse(list / ".hidden/x", 2 * MiB);
    make_sparse(list / "twin_a", 2 * MiB);
    make_sparse(list / "twin_b", 2 * MiB);
    make_sparse(dir / "target_dir/big", 5 * MiB);
    make_sparse(dir / "target_file", 5 * MiB);
    fs::create_directory_symlink(dir / "target_dir", list / "link_to_dir");
    fs::create_symlink(dir / "target_file", list / "link_to_file");
    fs::create_symlink(dir / "nowhere", list / "broken");
    // Only folders and links: measures 0. A link below the child is not followed.
    fs::create_directories(list / "hollow/sub/sub");
    fs::create_directory_symlink(dir / "target_dir", list / "hollow/sub/link");

    age_days(list, 40, 0);
    const auto items = children(list.string());
    // Listing does not make the folder look recently used.
    EXPECT_EQ(scanner::days_since_access(list), 40u);

    // Expected: by size, equal sizes in listing order.
    std::vector<std::pair<std::string, std::uint64_t>> expected;
    for (const auto& name : listing_order(list)) {
        std::uint64_t size = 0;
        if (name == "exact") size = MiB;
        else if (name == "folder") size = 3 * MiB;
        else if (name == ".hidden" || name == "twin_a" || name == "twin_b") size = 2 * MiB;
        else if (name == "link_to_dir") size = 5 * MiB;
        else continue;
        expected.emplace_back(name, size);
    }
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.second > b.second; });

    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].path);
        EXPECT_EQ(items[i].name, expected[i].first);
        EXPECT_EQ(items[i].size_bytes, expected[i].second);
        EXPECT_EQ(items[i].path, (list / expected[i].first).string());
        EXPECT_EQ(items[i].category, "Drill-down");
        EXPECT_EQ(items[i].subcategory, list.string());
        EXPECT_FALSE(items[i].last_accessed_days.has_value());
        // A file counts as the one file it is, as in the scan; a folder's files are not counted.
        const bool folder = items[i].name == "folder" || items[i].name == ".hidden" || items[i].name == "link_to_dir";
        EXPECT_EQ(items[i].file_count, folder ? 0u : 1u);
        EXPECT_TRUE(items[i].largest_files.empty());
        // The advisor's verdict is copied in: nothing here matches a path rule.
        EXPECT_EQ(items[i].verdict, "⚠️ REVIEW — Unknown purpose");
        EXPECT_EQ(items[i].recommendation, "Review First");
        EXPECT_EQ(items[i].description, items[i].name + " — review contents before removing");
    }
    // At most one look at what runs for the whole listing, and none when no verdict asks, as
    // here: nothing in this folder is an application's.
    EXPECT_EQ(std::count(quiet.runner.calls.begin(), quiet.runner.calls.end(), "ps -axo comm"), 0);
}

TEST(DrillDown, OneSystemStateServesEveryChild) {
    // Slack and Docker run; every child's verdict must see that, from a single reading.
    CannedRunner runner;
    runner.answer(
        "ps -axo comm",
        "COMM\n/Applications/Slack.app/Contents/MacOS/Slack\n/Applications/Docker.app/Contents/MacOS/Docker\n");
    runner.answer("docker ps -q", "f00d\n");
    runner.answer("docker volume ls -q", "");
    platform::ScopedRunner scoped(runner);

    TempDir dir;
    const fs::path support = dir / "Library/Application Support";
    for (int i = 0; i < 60; ++i) make_sparse(support / ("app" + std::to_string(i)) / "data", MiB);
    make_sparse(support / "Slack/data", 2 * MiB);
    make_sparse(support / "tiny/data", 10);

    const auto items = children(support.string());
    ASSERT_EQ(items.size(), 61u);
    EXPECT_EQ(items[0].name, "Slack");
    EXPECT_EQ(items[0].evidence.at(0), "✗ App is currently running");
    EXPECT_EQ(items[1].evidence, items[60].evidence);

    std::map<std::string, int> count;
    for (const auto& call : runner.calls) ++count[call];
    const std::map<std::string, int> once = {{"ps -axo comm", 1}, {"docker ps -q", 1}, {"docker volume ls -q", 1}};
    EXPECT_EQ(count, once);
}

TEST(DrillDown, PathAsGivenAndAdviceOfChildren) {
    QuietSystem quiet;
    TempDir dir;
    const fs::path caches = dir / "Library/Caches";
    make_sparse(caches / "Slack/data", 2 * MiB);
    make_sparse(caches / "node_modules/x", MiB);

    // A trailing slash stays in the subcategory; children are joined without a double slash.
    const std::string arg = caches.string() + "/";
    const auto items = children(arg);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].path, caches.string() + "/Slack");
    EXPECT_EQ(items[0].subcategory, arg);
    EXPECT_EQ(items[0].safety, scanner::Safety::Safe);
    EXPECT_EQ(items[0].safety_score, 9);
    EXPECT_EQ(
        items[0].verdict_reason,
        "This cache hasn't been updated in 999 days. The app hasn't needed it. It regenerates if the app ever needs it again.");
    EXPECT_EQ(items[0].confidence, 99);
    EXPECT_EQ(items[1].name, "node_modules");
    EXPECT_EQ(items[1].safety_score, 10);
    EXPECT_EQ(items[1].action_label, "Clean Cache");
}

TEST(DrillDown, Errors) {
    QuietSystem quiet;
    TempDir dir;
    make_sparse(dir / "file", 10);
    fs::create_symlink(dir / "nowhere", dir / "broken");
    fs::create_directories(dir / "empty");

    EXPECT_EQ(error_of((dir / "file").string()), "Cannot read directory: Not a directory");
    EXPECT_EQ(error_of((dir / "broken").string()), "Path does not exist");
    EXPECT_EQ(error_of((dir / "missing").string()), "Path does not exist");
    EXPECT_EQ(error_of(""), "Path does not exist");
    // A NUL byte must not cut the path short to a folder that exists.
    EXPECT_EQ(error_of(dir.path().string() + std::string("\0/x", 3)), "Path does not exist");
    EXPECT_TRUE(children((dir / "empty").string()).empty());

    if (!running_as_root()) {
        fs::create_directories(dir / "locked");
        make_sparse(dir / "locked/big", 2 * MiB);
        chmod((dir / "locked").c_str(), 0);
        EXPECT_EQ(error_of((dir / "locked").string()), "Cannot read directory: Permission denied");
        // An unreadable sub-folder of a child counts 0.
        make_sparse(dir / "open/child/ok", 2 * MiB);
        fs::create_directories(dir / "open/child/shut");
        make_sparse(dir / "open/child/shut/hidden", 5 * MiB);
        chmod((dir / "open/child/shut").c_str(), 0);
        auto items = children((dir / "open").string());
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].size_bytes, 2 * MiB);
        chmod((dir / "open/child/shut").c_str(), 0755);
        chmod((dir / "locked").c_str(), 0755);
    }
}

TEST(DrillDown, CommandRepliesWithTheListOrTheErrorText) {
    QuietSystem quiet;
    TempDir dir;
    make_sparse(dir / "d/big", 3 * MiB);

    lib::Request ok;
    ok.name = "get_item_children";
    ok.args = platform::Json{{"path", dir.path().string()}};
    auto reply = lib::handle_request(ok);
    ASSERT_TRUE(reply.ok) << reply.json;
    auto list = platform::Json::parse(reply.json);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "d");
    EXPECT_EQ(list[0]["size_bytes"], 3 * MiB);
    EXPECT_EQ(list[0]["category"], "Drill-down");
    EXPECT_TRUE(list[0]["last_accessed_days"].is_null());
    EXPECT_EQ(list[0]["file_count"], 0);
    EXPECT_EQ(list[0]["largest_files"], platform::Json::array());
    EXPECT_NE(
        reply.json.find(R"("subcategory":)" + platform::Json(dir.path().string()).dump() + R"(,"safety":"Review")"),
        std::string::npos);

    lib::Request bad = ok;
    bad.args = platform::Json{{"path", (dir / "d/big").string()}};
    reply = lib::handle_request(bad);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, R"("Cannot read directory: Not a directory")");

    bad.args = platform::Json{{"path", 5}};
    reply = lib::handle_request(bad);
    EXPECT_FALSE(reply.ok);
    EXPECT_NE(reply.json.find("invalid args `path` for command `get_item_children`"), std::string::npos);
}

TEST(DrillDown, ThroughAWriterTheSameTextComesInPieces) {
    // More children than are judged at a time, and a reply of several pieces: the pieces
    // make the same text as the whole reply, largest first across every boundary.
    QuietSystem quiet;
    TempDir dir;
    constexpr int kChildren = 300;
    for (int i = 0; i < kChildren; ++i)
        make_sparse(dir / ("c" + std::to_string(i)), MiB + static_cast<std::uint64_t>(i));
    make_sparse(dir / "small", MiB - 1);

    struct Collect : lib::ReplyWriter {
        std::vector<std::string> pieces;
        void write(std::string_view piece) override { pieces.emplace_back(piece); }
    } writer;
    lib::Request request;
    request.name = "get_item_children";
    request.args = platform::Json{{"path", dir.path().string()}};
    const auto whole = lib::handle_request(request);
    ASSERT_TRUE(whole.ok) << whole.json;
    EXPECT_FALSE(whole.written);

    request.writer = &writer;
    const auto written = lib::handle_request(request);
    ASSERT_TRUE(written.ok) << written.json;
    EXPECT_TRUE(written.written);
    EXPECT_EQ(written.json, "");
    EXPECT_GT(writer.pieces.size(), 2u);
    std::string joined;
    for (const auto& piece : writer.pieces) joined += piece;
    EXPECT_EQ(joined, whole.json);

    // The command-line tool prints the pieces as they come: the same text.
    auto printed = platform::SystemRunner().run_real(
        VELTRANE_CMD, {"get_item_children", platform::dump(std::get<platform::Json>(request.args))});
    EXPECT_EQ(printed.exit_code, 0);
    EXPECT_EQ(printed.output, whole.json + "\n");

    const auto list = platform::Json::parse(joined);
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kChildren));
    for (int i = 0; i < kChildren; ++i) EXPECT_EQ(list[i]["name"], "c" + std::to_string(kChildren - 1 - i));

    // A refusal is the reply itself; nothing goes to the writer.
    writer.pieces.clear();
    request.args = platform::Json{{"path", (dir / "missing").string()}};
    const auto refused = lib::handle_request(request);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.written);
    EXPECT_EQ(refused.json, R"("Path does not exist")");
    EXPECT_TRUE(writer.pieces.empty());
}
