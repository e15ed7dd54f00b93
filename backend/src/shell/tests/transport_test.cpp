#include "shell/transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/config.h"
#include "shell/opener.h"

namespace {

TEST(Opener, SchemeCheck) {
    // Near misses are listed beside the accepted forms: a leading space, a scheme further along
    // the text, and a space or line break inside an otherwise good address must each cause a
    // refusal.
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org/privacy", true},
        {"http://example.org", true},
        {"HTTPS://Example.org/x", true},
        {"mailto:help@example.org", true},
        {"tel:+15551234", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {" javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"veltrane://localhost/index.html", false},
        {"/home/user/file.txt", false},
        {"relative/path", false},
        {"./https://x", false},
        {"~/Documents", false},
        {"http:/etc/passwd", false},
        {"https:///etc/passwd", false},
        {"https://", false},
        {"mailto:", false},
        {"https://example.org/a b", false},
        {"https://example.org/\nfile:///x", false},
        {"smb://server/share", false},
        {"", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(shell::is_openable_url(url), ok) << url;
    // The scheme comes back in lower case, so callers can compare it directly. A scheme that
    // starts with a digit or has no characters gives no value.
    EXPECT_EQ(shell::url_scheme("HtTp://x"), "http");
    EXPECT_FALSE(shell::url_scheme("1http://x"));
    EXPECT_FALSE(shell::url_scheme(":x"));
}

TEST(Transport, OwnPagesOnly) {
    EXPECT_TRUE(shell::is_own_uri("veltrane://localhost/index.html"));
    EXPECT_TRUE(shell::is_own_uri("veltrane://localhost"));
    EXPECT_TRUE(shell::is_own_uri("veltrane://localhost/"));
    EXPECT_FALSE(shell::is_own_uri("veltrane://localhost.evil.org/"));
    EXPECT_FALSE(shell::is_own_uri("veltrane://localhost:8080/"));
    EXPECT_FALSE(shell::is_own_uri("veltrane://other/"));
    EXPECT_FALSE(shell::is_own_uri("https://localhost/"));
    EXPECT_FALSE(shell::is_own_uri("about:blank"));
    EXPECT_FALSE(shell::is_own_uri(""));
    // A leading slash is added when it is lacking and not doubled when present, so both forms of
    // path give one slash after the host.
    EXPECT_EQ(shell::own_uri("index.html"), "veltrane://localhost/index.html");
    EXPECT_EQ(shell::own_uri("/x"), "veltrane://localhost/x");
}

// The match is on the prefix with its colon and is case-sensitive. "plugin" alone and
// "Plugin:event|listen" therefore count as command names, not as shell requests.
TEST(Transport, ShellRequestsAreThePluginNames) {
    EXPECT_TRUE(shell::is_shell_request("plugin:event|listen"));
    EXPECT_TRUE(shell::is_shell_request("plugin:opener|open_url"));
    EXPECT_FALSE(shell::is_shell_request("scan_storage"));
    EXPECT_FALSE(shell::is_shell_request("Plugin:event|listen"));
    EXPECT_FALSE(shell::is_shell_request("plugin"));
    EXPECT_FALSE(shell::is_shell_request(""));
}

TEST(Transport, CommandNames) {
    EXPECT_EQ(shell::command_name("/ipc/vault_list"), "vault_list");
    // The page may send the name percent-encoded: %3A becomes a colon and %7C a bar, giving the
    // same name as the unescaped path on the next line.
    EXPECT_EQ(shell::command_name("/ipc/plugin%3Aevent%7Clisten"), "plugin:event|listen");
    EXPECT_EQ(shell::command_name("/ipc/plugin:event|listen"), "plugin:event|listen");
    EXPECT_FALSE(shell::command_name("/ipc/"));
    EXPECT_FALSE(shell::command_name("/ipc"));
    EXPECT_FALSE(shell::command_name("/index.html"));
    // A malformed or cut escape gives no name at all, rather than a partly decoded one that could
    // match another command.
    EXPECT_FALSE(shell::command_name("/ipc/bad%zz"));
    EXPECT_FALSE(shell::command_name("/ipc/cut%4"));
}

// A body has three outcomes: no body counts as an object without keys, valid JSON is kept as JSON,
// and other text is handed on byte for byte. No outcome is an error here; a command that needs
// keys refuses raw bytes later.
TEST(Transport, ArgumentBodies) {
    auto empty = shell::parse_args("");
    ASSERT_TRUE(std::holds_alternative<platform::Json>(empty));
    EXPECT_EQ(std::get<platform::Json>(empty), platform::Json::object());
    auto json = shell::parse_args(R"({"minSizeMb":5})");
    ASSERT_TRUE(std::holds_alternative<platform::Json>(json));
    EXPECT_EQ(std::get<platform::Json>(json)["minSizeMb"], 5);
    auto bytes = shell::parse_args("\x01\x02 not json");
    ASSERT_TRUE(std::holds_alternative<lib::BytesPayload>(bytes));
    EXPECT_EQ(std::get<lib::BytesPayload>(bytes).bytes, "\x01\x02 not json");
}

// Arguments `depth` deep (or `size` bytes long) that ask get_item_children for a missing path.
std::string deep_args(std::size_t depth) {
    // The outer object is the first level, so depth - 1 arrays follow: 256 gives one object and
    // 255 arrays. The depth must be at least 1, because the subtraction is unsigned and would wrap
    // at 0.
    return R"({"path":"/nonexistent-veltrane","deep":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           "}";
}
std::string sized_args(std::size_t size) {
    const std::string head = R"({"path":"/nonexistent-veltrane","pad":")", tail = "\"}";
    // The padding fills what the fixed text leaves: 39 bytes of head and 2 of tail, so a size of
    // 4194304 takes 4194263 letters. A size below 41 would wrap the unsigned subtraction.
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}
// Replies are compared with these texts in full, so a change to either limit must be made here
// too. 4194305 is platform::kMaxJsonBytes + 1, the smallest size refused.
const std::string kTooDeep = "request nested too deeply: more than 256 levels of arrays and objects";
const std::string kTooLarge = "request too large: 4194305 bytes, at most 4194304 are accepted";

// Each limit is tried at its last accepted value and one past it. "Path does not exist" shows that
// the body got through to the command; the path is missing on purpose.
TEST(Transport, BodiesWithinAndPastTheLimits) {
    shell::Components none;
    struct Case {
        std::string body;
        std::string reply;
    };
    // The body 50,000 levels deep is only about 100 KB, far below the size limit, so it is the
    // depth check that must stop it, without exhausting the stack.
    const std::vector<Case> cases = {
        {deep_args(256), "Path does not exist"},
        {deep_args(257), kTooDeep},
        {deep_args(50'000), kTooDeep},
        {sized_args(platform::kMaxJsonBytes), "Path does not exist"},
        {sized_args(platform::kMaxJsonBytes + 1), kTooLarge},
    };
    for (const auto& c : cases) {
        for (const char* name : {"get_item_children", "plugin:event|listen"}) {
            // Only get_item_children can answer that the path does not exist, so the plugin name
            // is tried with the refused bodies alone. This shows that the limits hold on both
            // routes through dispatch.
            if (std::string(name) != "get_item_children" && c.reply == "Path does not exist") continue;
            lib::Request request{name, shell::parse_args(c.body)};
            auto reply = shell::dispatch(none, request);
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.json, platform::dump(platform::Json(c.reply))) << name << " " << c.body.size();
        }
    }
}

TEST(Transport, MessagesWithinAndPastTheLimits) {
    // The fallback channel wraps the arguments in {"name", "args"}: one level and a few
    // bytes more, so the same arguments pass or fail as over the scheme.
    auto message = [](const std::string& args) { return R"({"name":"get_item_children","args":)" + args + "}"; };
    shell::Components none;
    // A message can be refused while it is read, as plain text, or when it is dispatched, as a
    // JSON string. Parsing the second back to plain text lets both be compared with the same
    // constants.
    auto answer = [&](const std::string& text) -> std::string {
        auto read = shell::read_message(text);
        if (!read.ok()) return read.error();
        auto& m = read.value();
        return platform::Json::parse(shell::dispatch(none, lib::Request{m.name, std::move(m.args)}).json)
            .get<std::string>();
    };
    EXPECT_EQ(answer(message(deep_args(256))), "Path does not exist");
    EXPECT_EQ(answer(message(deep_args(257))), kTooDeep);
    EXPECT_EQ(answer(message(deep_args(50'000))), kTooDeep);
    // The wrapper adds 36 bytes, so this whole message is 4194340 bytes long and still accepted:
    // the limit applies to the arguments, not to the message around them.
    EXPECT_EQ(answer(message(sized_args(platform::kMaxJsonBytes))), "Path does not exist");
    // Only the beginning is compared, so the test does not depend on which byte count the refusal
    // gives.
    EXPECT_EQ(answer(message(sized_args(platform::kMaxJsonBytes + 4096))).rfind("request too large: ", 0), 0u);
    EXPECT_EQ(answer("null"), "a command request needs a name");
    EXPECT_EQ(answer(R"({"name":5})"), "a command request needs a name");
    // An "args" value that is a string is passed on as raw bytes, so a command looking for a key
    // refuses it by naming the bytes payload.
    EXPECT_EQ(answer(R"({"name":"vault_restore","args":"raw"})"),
              "invalid args `id` for command `vault_restore`: command vault_restore expected a value for key id but "
              "the IPC call used a bytes payload");
}

TEST(Transport, MessageArgumentsAsTextKeepIntegersPastTwoToTheFiftyThird) {
    // The page sends arguments it cannot give as a value (a vault id past 2^53) as JSON text.
    auto read = shell::read_message(R"({"name":"vault_restore","body":"{\"id\":9007199254740993}"})");
    ASSERT_TRUE(read.ok()) << read.error();
    const auto* args = std::get_if<platform::Json>(&read.value().args);
    ASSERT_NE(args, nullptr);
    // The value is 2^53 + 1, which a double cannot hold: it would round to 9007199254740992.
    // Equality here shows that the number was read as an integer throughout.
    EXPECT_EQ((*args)["id"].get<std::int64_t>(), 9007199254740993);

    // The text is read as a POST body is, with its refusals.
    auto bad = shell::read_message(R"({"name":"vault_restore","body":"{\"id\":"})");
    // Reading succeeds although the inner text is cut off after "id". The fault appears only at
    // dispatch, where the reply must equal the one for the same text sent as a POST body.
    ASSERT_TRUE(bad.ok());
    shell::Components none;
    auto reply = shell::dispatch(none, lib::Request{bad.value().name, std::move(bad.value().args)});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, shell::dispatch(none, lib::Request{"vault_restore", shell::parse_args(R"({"id":)")}).json);
}

TEST(Transport, PolicyAllowsOnlyOurScheme) {
    const std::string csp = shell::content_security_policy();
    // The semicolon belongs to each pattern, so the check also fails if another source is added
    // after "veltrane:" in that directive.
    EXPECT_NE(csp.find("default-src veltrane:;"), std::string::npos);
    EXPECT_NE(csp.find("script-src veltrane:;"), std::string::npos);
    EXPECT_NE(csp.find("connect-src veltrane:;"), std::string::npos);
    EXPECT_EQ(csp.find("http"), std::string::npos);
    EXPECT_EQ(csp.find("*"), std::string::npos);
    EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
}

TEST(Transport, PolicyAdmitsTheUsageEventsAddressAlone) {
    const std::string plain = shell::content_security_policy();
    EXPECT_EQ(shell::content_security_policy(""), plain);
    const std::string address = "https://functions.example/.netlify/functions/analytics";
    const std::string named = shell::content_security_policy(address);
    EXPECT_NE(named.find("; connect-src veltrane: " + address + ";"), std::string::npos) << named;
    // Nothing else changes: the address is admitted for requests only.
    std::string without = named;
    // Cutting out the address and the space before it must leave the plain policy exactly, which
    // proves that no other directive was touched.
    without.erase(without.find(" " + address), address.size() + 1);
    EXPECT_EQ(without, plain);
    EXPECT_NE(shell::content_security_policy("http://127.0.0.1:8080/events/analytics")
                  .find("connect-src veltrane: http://127.0.0.1:8080/events/analytics;"),
              std::string::npos);
    // What is not one plain http(s) address is not admitted: it could end the source list or
    // add another directive.
    for (const char* bad : {"https://a.example/x; script-src *", "https://a.example/x,https://b.example",
                            "https://a.example/x 'unsafe-eval'", "*", "https:", "https://",
                            "veltrane:", "javascript:alert(1)", "/events/analytics", "ftp://a.example/x"})
        EXPECT_EQ(shell::content_security_policy(bad), plain) << bad;
}

TEST(Transport, UsageEventsAddressIsReadFromThePage) {
    EXPECT_EQ(shell::usage_events_address(R"(<head><title>Veltrane</title>
    <meta name="veltrane-usage-events" content="https://functions.example/e/analytics">
  </head>)"),
              "https://functions.example/e/analytics");
    EXPECT_EQ(shell::usage_events_address("<head><title>Veltrane</title></head>"), "");
    // A content value without its closing quote is treated like an absent tag, so a cut page does
    // not yield part of an address.
    EXPECT_EQ(shell::usage_events_address(R"(<meta name="veltrane-usage-events" content="https://cut)"), "");
}

// The test framework builds a new fixture for each test, so listeners and opened addresses do not
// carry over. Components points into the fixture's own members and is declared after them, so it
// is destroyed first.
class DispatchTest : public ::testing::Test {
protected:
    shell::EventRegistry events;
    shell::Updater updater{shell::app_config().updater};
    // Addresses that got as far as the opener, in order. A refused address must leave no entry
    // here.
    std::vector<std::string> opened;
    shell::Components components;

    void SetUp() override {
        components.events = &events;
        components.updater = &updater;
        components.open_url = [this](const std::string& url) {
            opened.push_back(url);
            return true;
        };
    }

    // Sends JSON arguments only; tests that need a bytes payload build their own request.
    lib::Reply call(const std::string& name, platform::Json args = platform::Json::object()) {
        lib::Request request;
        request.name = name;
        request.args = std::move(args);
        return shell::dispatch(components, request);
    }
};

TEST_F(DispatchTest, ProgramNamesGoToTheCommandHandler) {
    auto reply = call("no_such_command");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, "\"Command no_such_command not found\"");
    lib::Request request;
    request.name = "vault_list";
    // For a name without the plugin prefix, dispatch must add or change nothing: its reply equals
    // that of the command library called directly.
    EXPECT_EQ(shell::dispatch(components, request).json, lib::handle_request(request).json);
}

TEST_F(DispatchTest, EventListenAndUnlisten) {
    // The handler number the page supplies is also the event id: 7 goes in, 7 comes back, and
    // unlisten takes the same 7 to remove the listener.
    auto reply = call("plugin:event|listen", {{"event", "trigger-scan"}, {"handler", 7}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, "7");
    EXPECT_TRUE(events.has_listeners("trigger-scan"));
    EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "trigger-scan"}, {"eventId", 7}}).ok);
    EXPECT_FALSE(events.has_listeners("trigger-scan"));
    // The event must be a string and the handler must be present; a bytes payload, which has no
    // keys, is refused too.
    EXPECT_FALSE(call("plugin:event|listen", {{"event", 5}, {"handler", 7}}).ok);
    EXPECT_FALSE(call("plugin:event|listen", {{"event", "x"}}).ok);
    lib::Request bytes;
    bytes.name = "plugin:event|listen";
    bytes.args = lib::BytesPayload{"raw"};
    EXPECT_FALSE(shell::dispatch(components, bytes).ok);
}

TEST_F(DispatchTest, OpenerChecksTheSchemeBeforeOpening) {
    EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://example.org/terms"}}).ok);
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "/etc/passwd", "docs/readme"}) {
        auto reply = call("plugin:opener|open_url", {{"url", url}});
        EXPECT_FALSE(reply.ok) << url;
        EXPECT_EQ(reply.json, platform::dump(platform::Json(std::string("Not allowed to open url ") + url)));
    }
    EXPECT_FALSE(call("plugin:opener|open_path", {{"path", "/etc"}}).ok);
    EXPECT_FALSE(call("plugin:opener|reveal_item_in_dir", {{"path", "/etc"}}).ok);
    // One entry after all the calls shows that the refused addresses, and the two path commands,
    // were stopped before the opener was called.
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/terms"});

    // An allowed address that the opener cannot open gets its own message, distinct from the
    // refusal of an address that is not allowed.
    components.open_url = [](const std::string&) { return false; };
    EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.org"}}).json,
              "\"Failed to open url https://example.org\"");
}

TEST_F(DispatchTest, UpdaterRefusesWithoutAKeyAndUnknownPluginsAreNotFound) {
    for (const char* name : {"plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
                             "plugin:updater|download_and_install"}) {
        auto reply = call(name);
        EXPECT_FALSE(reply.ok) << name;
        EXPECT_EQ(reply.json, "\"updates are disabled: no public key to verify them with\"");
    }
    // A name the updater does not know is reported as not found, not as disabled, and so is a
    // plugin the shell does not have.
    EXPECT_EQ(call("plugin:updater|rollback").json, "\"Command plugin:updater|rollback not found\"");
    EXPECT_EQ(call("plugin:fs|read").json, "\"Command plugin:fs|read not found\"");
    EXPECT_EQ(call("plugin:").json, "\"Command plugin: not found\"");
}

TEST(Updater, ConfiguredEndpointAndEmptyKey) {
    const auto& config = shell::app_config().updater;
    // This has to stop the test on failure, since the lines below read the first endpoint.
    ASSERT_EQ(config.endpoints.size(), 1u);
    EXPECT_EQ(config.endpoints[0].rfind("https://", 0), 0u);
    EXPECT_NE(config.endpoints[0].find("/update/{{target}}/{{arch}}/{{current_version}}"), std::string::npos);
    EXPECT_EQ(config.pubkey, "");
    EXPECT_FALSE(shell::Updater(config).can_verify());
    // Even with a key there is nothing that installs: no update can be run unchecked.
    shell::UpdaterConfig keyed = config;
    keyed.pubkey = "key";
    // The updater is called directly here, so it gets the bare action name, without the
    // "plugin:updater|" prefix that dispatch goes by.
    EXPECT_FALSE(shell::Updater(keyed).handle("install").ok);
}

}  // namespace
