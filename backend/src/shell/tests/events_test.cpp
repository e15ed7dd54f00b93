/*
 * Checks both sides of sending an event to the page: event_script turns a name and a payload into
 * JavaScript source, and EventRegistry keeps track of which names have listeners. The scripts run
 * in a real JavaScriptCore engine, mostly against a stub dispatcher that records its calls, so the
 * engine itself judges the quoting. No window is needed.
 */
#include "shell/events.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

namespace {

// Runs the event script in a JavaScript engine against a recording dispatcher and returns
// what the dispatcher received, as JSON text [event, payload], or the engine's error.
std::string run_in_engine(const std::string& script) {
    // A fresh context for each call, so no recorded event or exception carries over from the
    // payload before.
    JSCContext* context = jsc_context_new();
    JSCValue* setup =
        jsc_context_evaluate(context,
                             "var window = {}; var received = [];"
                             "window.__VELTRANE_IPC__ = { dispatch: function (e, p) { received.push([e, p]); } };",
                             -1);
    g_object_unref(setup);
    JSCValue* result = jsc_context_evaluate(context, script.c_str(), static_cast<gssize>(script.size()));
    g_object_unref(result);
    std::string out;
    // The exception belongs to the context: it is not released here, and its message is copied
    // before the context goes.
    if (JSCException* exception = jsc_context_get_exception(context)) {
        out = std::string("exception: ") + jsc_exception_get_message(exception);
    } else {
        JSCValue* seen = jsc_context_evaluate(context, "JSON.stringify(received)", -1);
        // The text is newly allocated for the caller, so it is copied and then freed.
        char* text = jsc_value_to_string(seen);
        out = text;
        g_free(text);
        g_object_unref(seen);
    }
    g_object_unref(context);
    return out;
}

TEST(EventScript, PayloadsArriveExactlyAsSent) {
    const std::vector<platform::Json> payloads = {
        nullptr,
        "Checking system state...",
        "\"); alert('x'); (\"",
        "</script><script>alert(1)</script>",
        "back\\slash, 'single', `tick` ${template}",
        "line\nbreak\r\ttab \u2028 sep \u2029 para",
        "Ω émoji 🧹 and a \x01 control",
        platform::Json{{"nested", {1, 2.5, true, nullptr}}, {"text", "a\"b"}},
    };
    for (const auto& payload : payloads) {
        const std::string script = shell::event_script("scan-progress", payload);
        // A list of calls, each a list of two arguments: a null payload gives
        // [["scan-progress",null]]. A second dispatch would add an entry and fail the comparison.
        const std::string expected =
            platform::dump(platform::Json::array({platform::Json::array({"scan-progress", payload})}));
        EXPECT_EQ(run_in_engine(script), expected) << script;
        // Nothing of the payload stands in the script outside a string literal.
        EXPECT_EQ(script.find('\n'), std::string::npos);
        // These bytes are U+2028 in UTF-8, which older JavaScript engines take as a line end
        // inside a string literal.
        EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
    }
}

// Unquoted, the name would close the call early and run alert, which this bare engine does not
// have, so an exception text would come back.
TEST(EventScript, EventNameIsQuotedToo) {
    const std::string script = shell::event_script("x\");alert(1);(\"", nullptr);
    EXPECT_EQ(run_in_engine(script), R"([["x\");alert(1);(\"",null]])");
}

TEST(EventScript, PageWithoutDispatcherIsLeftAlone) {
    JSCContext* context = jsc_context_new();
    // This window has no dispatcher. The script has to test for one before calling it, or the
    // engine would report a TypeError.
    g_object_unref(jsc_context_evaluate(context, "var window = {};", -1));
    const std::string script = shell::event_script("trigger-scan", nullptr);
    g_object_unref(jsc_context_evaluate(context, script.c_str(), -1));
    EXPECT_EQ(jsc_context_get_exception(context), nullptr);
    g_object_unref(context);
}

// Listeners are told apart by id: with 1 and 2 registered, removing 1 leaves the event wanted, and
// removing 2 ends that.
TEST(EventRegistry, ForwardsOnlyWhileSomeoneListens) {
    shell::EventRegistry events;
    EXPECT_FALSE(events.has_listeners("trigger-scan"));
    events.listen("trigger-scan", 1);
    events.listen("trigger-scan", 2);
    events.listen("scan-progress", 3);
    events.unlisten("trigger-scan", 1);
    EXPECT_TRUE(events.has_listeners("trigger-scan"));
    events.unlisten("trigger-scan", 2);
    events.unlisten("trigger-scan", 2);  // twice is harmless
    events.unlisten("never", 9);
    EXPECT_FALSE(events.has_listeners("trigger-scan"));
    EXPECT_TRUE(events.has_listeners("scan-progress"));
    // Drops the registrations still left, here number 3 on scan-progress.
    events.clear();
    EXPECT_FALSE(events.has_listeners("scan-progress"));
}

}  // namespace
