/*
 * Follows a request from its text to its reply. match_command finds the row for a name, read_args
 * turns the JSON into typed values in the row's order, and the row's body runs the routine and
 * wraps its result; handle_request does all of this in one call. Early tests check these steps
 * singly, later ones send whole request bodies within and past the depth and size limits. The last
 * test starts the command-line tool as a process of its own to check its output and exit codes.
 */
#include <gtest/gtest.h>

#include "lib/commands.h"
#include "platform/process.h"

using platform::Json;

namespace {

lib::Request request(const std::string& name, lib::RequestArgs args) {
    lib::Request r;
    r.name = name;
    r.args = std::move(args);
    return r;
}

// The refusal text for a request, or "" when every argument was read.
std::string refusal(const std::string& name, lib::RequestArgs args) {
    // Stops after reading the arguments and does not call the row's body, so commands that move or
    // restore files can be tried here without touching the disk.
    const auto* row = lib::match_command(name);
    EXPECT_NE(row, nullptr) << name;
    // EXPECT_NE records the failure but lets the function go on, so this return is what keeps a
    // null row from being dereferenced below.
    if (!row) return "no such command";
    auto r = lib::read_args(*row, request(name, std::move(args)));
    return r.ok() ? "" : r.error();
}

}  // namespace

// The count and the range of name lengths are fixed, so adding or removing a command means
// changing this test too.
TEST(CommandTable, HoldsThe35CommandsWithTheirLengths) {
    const auto& table = lib::command_table();
    // The 35 commands of the front end and vault_notices, which tells what the vault folder
    // holds beyond its list.
    ASSERT_EQ(table.size(), 36u);
    for (const auto& row : table) {
        std::string name = row.name;
        EXPECT_GE(name.size(), 10u);
        EXPECT_LE(name.size(), 28u);
        // Compares addresses: the lookup must return this very row. A name listed twice would fail
        // for one of its two rows, as only one of them can be found.
        EXPECT_EQ(lib::match_command(name), &row);
    }
}

// Wrong case, a trailing space, a prefix, an extra letter and the empty name all find nothing;
// there is no trimming and no nearest match.
TEST(CommandTable, NamesMatchExactly) {
    for (const char* name : {"Scan_storage", "scan_storage ", "scan", "scan_storagex", "SCAN_STORAGE", "", "vault_mov",
                             "what_changed_since_yesterday_"}) {
        EXPECT_EQ(lib::match_command(name), nullptr) << '"' << name << '"';
    }
}

TEST(CommandBridge, UnknownNamesAnswerNotFound) {
    auto reply = lib::handle_request(request("Scan_storage", Json::object()));
    EXPECT_FALSE(reply.ok);
    // The refusal is itself a JSON text, so the quotes belong to the reply, and the name comes
    // back just as it was sent.
    EXPECT_EQ(reply.json, R"("Command Scan_storage not found")");
    reply = lib::handle_request(request("scan", Json::object()));
    EXPECT_EQ(reply.json, R"("Command scan not found")");
}

// lib::command takes the kind of each argument from the routine's own parameter types. This test
// builds a row for a routine that is not in the table and checks the kinds, the values passed on
// and both forms of result.
TEST(CommandBridge, ARowReadsTheRoutinesParameterTypes) {
    // Does nothing when called; it only supplies an address that can be recognised once it has
    // passed through the row.
    struct Handle : lib::AppHandle {
        void emit(const std::string&, const Json&) override {}
    } handle;
    lib::AppHandle* seen_app = nullptr;
    // Names and parameters are matched by position, so the list must follow the routine's
    // parameter order.
    auto row = lib::command("example_command", {"text", "count", "level", "app"},
                            [&](const std::string& text, std::uint32_t count, std::optional<double> level,
                                lib::AppHandle* app) -> platform::Result<std::string> {
                                seen_app = app;
                                if (count == 0) return platform::Failure{"no count"};
                                return text + " " + std::to_string(count) + " " + (level ? "level" : "none");
                            });
    // The app handle takes a place among the arguments although it comes from the request's app
    // field and not from the JSON.
    ASSERT_EQ(row.args.size(), 4u);
    EXPECT_EQ(row.args[1].kind, lib::ArgKind::U32);
    EXPECT_EQ(row.args[3].kind, lib::ArgKind::App);

    // Does by hand what handle_request does for a listed command: read, then run the body, or
    // answer with the refusal. The handle has to be set before read_args, which copies it into the
    // values.
    auto run = [&](Json args) {
        auto r = request("example_command", std::move(args));
        r.app = &handle;
        auto values = lib::read_args(row, r);
        return values.ok() ? row.body(values.value()) : lib::Reply::error(values.error());
    };
    // 4294967295 is the largest value a u32 holds. The absent "level" is accepted because its
    // parameter is optional, which gives "none" in the text.
    auto reply = run({{"text", "x"}, {"count", 4294967295ULL}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, R"("x 4294967295 none")");
    EXPECT_EQ(seen_app, &handle);
    // A count of 0 is a valid u32, so this error comes from the routine and not from the argument
    // check; both kinds reach the caller as a reply that is not ok.
    reply = run({{"text", "x"}, {"count", 0}, {"level", 0.5}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, R"("no count")");
    // One more than a u32 can hold. It is refused and not wrapped round to 0, which would have
    // given "no count".
    EXPECT_EQ(
        run({{"text", "x"}, {"count", 4294967296ULL}}).json,
        R"("invalid args `count` for command `example_command`: invalid value: integer `4294967296`, expected u32")");
}

TEST(CommandBridge, ArgumentRefusals) {
    struct Case {
        const char* command;
        Json args;
        std::string expected;  // "" = accepted
    };
    // Whole numbers are accepted where an f64 is expected, but a floating point number is refused
    // for a u64 even when its value is whole, as 1e3 shows. An optional argument may be absent or
    // null, yet a wrong type is still an error; null for a required one is refused as a type and
    // not as missing.
    const std::vector<Case> cases = {
        {"vault_move",
         {{"path", "/x"}, {"retentionDays", -1}, {"category", "Downloads"}},
         "invalid args `retentionDays` for command `vault_move`: invalid value: integer `-1`, expected u32"},
        {"vault_move",
         {{"path", "/x"}, {"retentionDays", 4294967296ULL}, {"category", "Downloads"}},
         "invalid args `retentionDays` for command `vault_move`: invalid value: integer `4294967296`, expected u32"},
        {"vault_move", {{"path", "/x"}, {"retentionDays", 4294967295ULL}, {"category", "Downloads"}}, ""},
        {"vault_restore",
         {{"id", "5"}},
         "invalid args `id` for command `vault_restore`: invalid type: string \"5\", expected i64"},
        {"vault_restore", {{"id", 5}}, ""},
        {"vault_restore", {{"id", -5}}, ""},
        {"find_large_files",
         {{"minSizeMb", 100.5}},
         "invalid args `minSizeMb` for command `find_large_files`: invalid type: floating point `100.5`, expected u64"},
        {"find_large_files", {{"minSizeMb", 100}}, ""},
        {"find_large_files", Json::object(),
         "invalid args `minSizeMb` for command `find_large_files`: command find_large_files missing required key minSizeMb"},
        // Not an object at all: every key counts as missing.
        {"get_item_children", Json(nullptr),
         "invalid args `path` for command `get_item_children`: command get_item_children missing required key path"},
        {"get_item_children", Json::array({"/x"}),
         "invalid args `path` for command `get_item_children`: command get_item_children missing required key path"},
        {"record_health_snapshot",
         {{"cpuPercent", 37},
          {"memoryPercent", 50.5},
          {"diskFreeBytes", 0},
          {"diskUsedBytes", 0},
          {"topProcess", "x"},
          {"topProcessCpu", 1.0},
          {"overallState", "Good"}},
         ""},
        {"record_health_snapshot",
         {{"cpuPercent", 37},
          {"memoryPercent", 50.5},
          {"diskFreeBytes", 0},
          {"diskUsedBytes", 0},
          {"temperatureCelsius", nullptr},
          {"topProcess", "x"},
          {"topProcessCpu", 1.0},
          {"overallState", "Good"}},
         ""},
        {"record_health_snapshot",
         {{"cpuPercent", 37},
          {"memoryPercent", 50.5},
          {"diskUsedBytes", 0},
          {"topProcess", "x"},
          {"topProcessCpu", 1.0},
          {"overallState", "Good"}},
         "invalid args `diskFreeBytes` for command `record_health_snapshot`: command record_health_snapshot missing "
         "required key diskFreeBytes"},
        {"record_health_snapshot",
         {{"cpuPercent", nullptr},
          {"memoryPercent", 50.5},
          {"diskFreeBytes", 0},
          {"diskUsedBytes", 0},
          {"topProcess", "x"},
          {"topProcessCpu", 1.0},
          {"overallState", "Good"}},
         "invalid args `cpuPercent` for command `record_health_snapshot`: invalid type: null, expected f64"},
        {"record_health_snapshot",
         {{"cpuPercent", 1},
          {"memoryPercent", 50.5},
          {"diskFreeBytes", 0},
          {"diskUsedBytes", 0},
          {"temperatureCelsius", "hot"},
          {"topProcess", "x"},
          {"topProcessCpu", 1.0},
          {"overallState", "Good"}},
         "invalid args `temperatureCelsius` for command `record_health_snapshot`: invalid type: string \"hot\", "
         "expected option"},
        // Two bad arguments: only the first in reading order is named.
        {"archive_project",
         {{"sourcePath", 1}, {"destinationDir", 2}},
         "invalid args `sourcePath` for command `archive_project`: invalid type: integer `1`, expected a string"},
        {"record_clean_action",
         {{"bytesFreed", 1e3}, {"itemsCleaned", -1}},
         "invalid args `bytesFreed` for command `record_clean_action`: invalid type: floating point `1000.0`, expected "
         "u64"},
        // Commands without arguments ignore whatever they are sent.
        {"scan_storage", Json(nullptr), ""},
        {"scan_storage", {{"extra", 1}}, ""},
        {"scan_storage_with_progress", Json::object(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(c.command, c.args), c.expected) << c.command << " " << platform::dump(c.args);
    }
}

// Values are fetched by their position in the row, and std::get throws if the stored type is not
// the one named, so this also checks the types.
TEST(CommandBridge, ReadsTypedValues) {
    const auto* row = lib::match_command("record_health_snapshot");
    auto r = lib::read_args(*row, request("record_health_snapshot", Json{{"cpuPercent", 37},
                                                                         {"memoryPercent", 50.5},
                                                                         {"diskFreeBytes", 7},
                                                                         {"diskUsedBytes", 18446744073709551615ULL},
                                                                         {"topProcess", "x"},
                                                                         {"topProcessCpu", 1.5},
                                                                         {"overallState", "Good"}}));
    const auto& args = r.value();
    // Sent as the integer 37 and stored as a double.
    EXPECT_EQ(std::get<double>(args[0]), 37.0);
    // The largest u64, 2^64 - 1. Passing through a double on the way would lose its last digits.
    EXPECT_EQ(std::get<std::uint64_t>(args[3]), 18446744073709551615ULL);
    // The temperature was not sent but still takes slot 4, so the process name stays in slot 5.
    EXPECT_FALSE(std::get<std::optional<double>>(args[4]).has_value());
    EXPECT_EQ(std::get<std::string>(args[5]), "x");
}

// vault_list has no arguments to read, so the form of its payload does not matter; vault_restore
// names the first key it could not get.
TEST(CommandBridge, BytesPayloadIsRefusedOnlyWhereArgumentsAreRead) {
    EXPECT_EQ(refusal("vault_restore", lib::BytesPayload{"abc"}),
              "invalid args `id` for command `vault_restore`: command vault_restore expected a value for key id but "
              "the IPC call used a bytes payload");
    EXPECT_EQ(refusal("vault_list", lib::BytesPayload{"abc"}), "");
}

// Error messages are encoded as JSON texts, with inner quotes escaped. A routine that returns
// nothing answers null on success.
TEST(CommandBridge, ReplyForms) {
    EXPECT_EQ(lib::Reply::error("Vault item not found: \"x\"").json, R"("Vault item not found: \"x\"")");
    EXPECT_EQ(lib::Reply::success(nullptr).json, "null");
    EXPECT_EQ(lib::row::reply_of(platform::Result<void>()).json, "null");
    EXPECT_FALSE(lib::row::reply_of(platform::Result<void>(platform::Failure{"boom"})).ok);
}

namespace {

// Arrays nested `depth` deep.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
// An arguments object `depth` deep holding the path to list.
std::string args_of_depth(std::size_t depth) {
    // The object itself is one level, so a depth of 256 means 255 arrays inside it. The depth must
    // be at least 1, as the subtraction is unsigned.
    return R"({"path":"/nonexistent-veltrane","deep":)" + nested(depth - 1) + "}";
}
// An arguments object of exactly `size` bytes holding the path to list.
std::string args_of_size(std::size_t size) {
    const std::string head = R"({"path":"/nonexistent-veltrane","pad":")", tail = "\"}";
    // Head and tail take 39 + 2 = 41 bytes, so a body of 4194304 bytes gets 4194263 letters of
    // padding. A size below 41 would wrap the unsigned subtraction.
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

const std::string kTooDeep =
    platform::dump(Json("request nested too deeply: more than 256 levels of arrays and objects"));
// Names the actual size, so it fits only the case that is exactly one byte over the limit.
const std::string kTooLarge = platform::dump(Json("request too large: 4194305 bytes, at most 4194304 are accepted"));
// What get_item_children answers once its body has run.
const std::string kBodyRan = R"("Path does not exist")";

}  // namespace

TEST(CommandBridge, RequestBodiesWithinAndPastTheLimits) {
    // The expected messages spell these two limits out as numbers; if a constant changes, the test
    // stops here first instead of failing on texts.
    ASSERT_EQ(platform::kMaxJsonDepth, 256u);
    ASSERT_EQ(platform::kMaxJsonBytes, 4u * 1024 * 1024);
    struct Case {
        const char* what;
        std::string body;
        std::string reply;
    };
    // The unclosed brackets are refused for their depth and not treated as broken JSON, so depth
    // is judged before the text proves incomplete. Brackets within a quoted text are plain
    // characters and may be as many as fit the size limit.
    const std::vector<Case> cases = {
        {"at the depth limit", args_of_depth(256), kBodyRan},
        {"one level past it", args_of_depth(257), kTooDeep},
        {"50,000 levels", args_of_depth(50'000), kTooDeep},
        {"50,000 unclosed levels", std::string(50'000, '['), kTooDeep},
        {"brackets inside a text do not count",
         R"({"path":"/nonexistent-veltrane","t":")" + std::string(100'000, '[') + "\"}", kBodyRan},
        {"at the size limit", args_of_size(platform::kMaxJsonBytes), kBodyRan},
        {"one byte past it", args_of_size(platform::kMaxJsonBytes + 1), kTooLarge},
    };
    for (const auto& c : cases) {
        auto reply = lib::handle_request(request("get_item_children", lib::request_args(c.body)));
        // Not ok in each case, even within the limits, because the body then runs and finds no
        // such path. Only the reply text tells whether a limit or the command itself refused.
        EXPECT_FALSE(reply.ok) << c.what;
        EXPECT_EQ(reply.json, c.reply) << c.what;
    }
    // Refused whatever the name, and before a command without arguments runs.
    for (const char* name : {"vault_list", "no_such_command", "scan_storage"}) {
        // request_args keeps the refusal in the arguments it returns, and handle_request reports
        // it before looking at the name, so even an unknown command answers with the depth
        // message.
        auto reply = lib::handle_request(request(name, lib::request_args(args_of_depth(50'000))));
        EXPECT_EQ(reply.json, kTooDeep) << name;
    }
    // Text that is not JSON stays a byte payload; an empty body is no arguments.
    EXPECT_TRUE(std::holds_alternative<lib::BytesPayload>(lib::request_args("{\"path\":")));
    // An empty object lets commands without arguments run, while others report their first missing
    // key.
    EXPECT_EQ(std::get<Json>(lib::request_args("")), Json::object());
}

TEST(CommandBridge, CommandLineToolRefusesDeepArguments) {
    // A single command-line argument cannot exceed 128 KiB on Linux, so the tool never
    // sees a text near the size limit; nesting is checked as for the window.
    struct Case {
        std::string name;
        std::string args;
        int exit_code;
        std::string reply;
    };
    // Exit code 1 goes with an error reply, 2 with an unknown name. The depth check comes first
    // here too, so an unknown name with deep arguments gives 1. The 50,000 levels take about
    // 100,000 bytes and so fit in one argument.
    const std::vector<Case> cases = {
        {"get_item_children", args_of_depth(256), 1, kBodyRan},
        {"get_item_children", args_of_depth(257), 1, kTooDeep},
        {"get_item_children", args_of_depth(50'000), 1, kTooDeep},
        {"no_such_command", args_of_depth(50'000), 1, kTooDeep},
        {"no_such_command", "{}", 2, R"("Command no_such_command not found")"},
    };
    for (const auto& c : cases) {
        // Runs the real program in its own process, so a stack overflow while parsing would end
        // the tool and show as a missing exit code, not take the tests down with it.
        auto r = platform::SystemRunner().run_real(VELTRANE_CMD, {c.name, c.args});
        ASSERT_TRUE(r.started) << c.args.size();
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args.size();  // absent when the tool crashed
        EXPECT_EQ(r.output, c.reply + "\n") << c.args.size();
    }
    auto malformed = platform::SystemRunner().run_real(VELTRANE_CMD, {"vault_list", "{"});
    // Broken JSON has its own exit code, even for a command that reads no arguments; the tool does
    // not pass such text on as a byte payload.
    EXPECT_EQ(malformed.exit_code, 3);
}
