/*
 * Checks the status menu's item list, the calls its handler makes for an item id, and how
 * scan-progress texts are emitted. The handler tests run against fakes that do nothing but append
 * a line per call to one shared list. Comparing that whole list makes a missing, extra or
 * reordered call fail the test.
 */
#include "shell/menu.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/scan_progress.h"

namespace {

struct FakeWindow : shell::WindowControl {
    // Points at the owning FakeApp's list, so window and app calls land in one sequence. A FakeApp
    // must therefore stay where it is once its window is set: a copy's window would still write to
    // the first one's list.
    std::vector<std::string>* calls;
    bool succeed = true;
    explicit FakeWindow(std::vector<std::string>* c) : calls(c) {}
    bool show() override {
        calls->push_back("show");
        return succeed;
    }
    bool focus() override {
        calls->push_back("focus");
        return succeed;
    }
};

struct FakeApp : shell::AppControl {
    std::vector<std::string> calls;
    std::optional<FakeWindow> main;
    bool send_succeeds = true;
    shell::WindowControl* window(std::string_view label) override {
        // Recorded before the answer is known, so a lookup that finds no window still shows in the
        // list.
        calls.push_back("lookup " + std::string(label));
        return main ? &*main : nullptr;
    }
    bool send_event(const std::string& event, const platform::Json& payload) override {
        calls.push_back("event " + event + " " + platform::dump(payload));
        return send_succeeds;
    }
    void exit(int code) override { calls.push_back("exit " + std::to_string(code)); }
};

TEST(StatusMenu, ItemsInOrder) {
    const auto& items = shell::status_menu_items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, "show");
    EXPECT_EQ(items[0].text, "Show Veltrane");
    EXPECT_EQ(items[1].id, "scan");
    EXPECT_EQ(items[1].text, "Quick Scan");
    EXPECT_EQ(items[2].id, "quit");
    EXPECT_EQ(items[2].text, "Quit");
}

TEST(StatusMenu, HandlerWithTheWindowPresent) {
    struct Case {
        const char* id;
        std::vector<std::string> calls;
    };
    // Ids match exactly: "Show" and "scan " lead to no call at all, not even a lookup. "scan"
    // repeats the steps of "show" and then sends its event with a null payload.
    const Case cases[] = {
        {"show", {"lookup main", "show", "focus"}},
        {"scan", {"lookup main", "show", "focus", "event trigger-scan null"}},
        {"quit", {"exit 0"}},
        {"Show", {}},
        {"scan ", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        FakeApp app;
        app.main.emplace(&app.calls);
        shell::on_menu_event(app, c.id);
        EXPECT_EQ(app.calls, c.calls) << c.id;
    }
}

TEST(StatusMenu, HandlerWithTheWindowAbsent) {
    for (const char* id : {"show", "scan"}) {
        FakeApp app;
        shell::on_menu_event(app, id);
        EXPECT_EQ(app.calls, std::vector<std::string>{"lookup main"}) << id;  // no event sent
    }
    FakeApp app;
    shell::on_menu_event(app, "quit");
    EXPECT_EQ(app.calls, std::vector<std::string>{"exit 0"});
}

TEST(StatusMenu, FailuresDoNotStopTheNextStep) {
    FakeApp app;
    app.main.emplace(&app.calls);
    // Both window calls and the send now report failure, yet the expected list equals that of a
    // successful "scan".
    app.main->succeed = false;
    app.send_succeeds = false;
    shell::on_menu_event(app, "scan");
    EXPECT_EQ(app.calls, (std::vector<std::string>{"lookup main", "show", "focus", "event trigger-scan null"}));
}

// The scan-progress emitter sends each text at once, in order, as a JSON string.
struct RecordingHandle : lib::AppHandle {
    std::vector<std::string> sent;
    bool fail = false;
    void emit(const std::string& event, const platform::Json& payload) override {
        if (fail) throw std::runtime_error("page gone");
        sent.push_back(event + " " + platform::dump(payload));
    }
};

TEST(ScanProgress, FakeScanEmitsEveryTextInOrder) {
    RecordingHandle handle;
    auto progress = lib::scan_progress_callback(&handle);
    for (const char* text : {"Checking system state...", "Scanning \"Caches\"... (1/1)", "Done! Scanned in 3ms"})
        progress(text);
    // Escaped twice, once as JSON and once as a C++ literal: the quote before Caches is sent as a
    // backslash and a quote.
    EXPECT_EQ(handle.sent, (std::vector<std::string>{"scan-progress \"Checking system state...\"",
                                                     "scan-progress \"Scanning \\\"Caches\\\"... (1/1)\"",
                                                     "scan-progress \"Done! Scanned in 3ms\""}));
    // The callback made above keeps using this same handle, so the flag takes effect on its next
    // call.
    handle.fail = true;
    EXPECT_NO_THROW(progress("Calculating results..."));  // a failed send is dropped
    EXPECT_NO_THROW(lib::emit_scan_progress(nullptr, "no handle"));
}

}  // namespace
