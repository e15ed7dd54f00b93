// The self-test hook of the real-window test (VELTRANE_SHELL_SELFTEST=1). Once the page is
// up it reports, on standard error, what the page shows of its first command's reply and
// what local storage held, chooses "Quick Scan" and waits for the page's scan request, runs
// a fake scan through the scan-progress emitter and checks that the page got every text
// intact, then tries the fallback transport and the page's safety limits. With
// VELTRANE_SHELL_SELFTEST=quit it chooses "Quit" right after the local-storage check.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "lib/scan_progress.h"
#include "platform/shell/app.h"

namespace shell {

namespace {

void report(const std::string& line) {
    std::fprintf(stderr, "selftest: %s\n", line.c_str());
    std::fflush(stderr);
}

// A state machine driven by a timer: each tick runs the case for the current step, and an answer
// from the page moves step on. A step whose answer is not there yet leaves step alone, so the next
// tick asks again. The evaluation callbacks capture this, so the object must outlive every pending
// evaluation.
struct SelfTest {
    App& app;
    int step = 0;
    // True from the start of an evaluation until its callback runs. Each callback has to clear it,
    // or all later ticks would do nothing.
    bool busy = false;
    int scan_requests_before = 0;
    int wait_ticks = 0;
    bool quit_early = false;
    // Quotes, a closing script tag, a backslash, a backtick, a template placeholder, U+2028 and a
    // line break: characters that would end or alter a script if a text were pasted into it
    // unescaped.
    std::vector<std::string> texts = {
        "Checking system state...",
        "Scanning \"Caches\" </script><script>alert(1)</script> \\ ' ` ${x}... (1/2)",
        "Scanning Ω \u2028 line\nbreak... (2/2)",
        "Done! Scanned in 7ms",
    };

    void evaluate(const std::string& script, std::function<void(std::string)> done) {
        busy = true;
        // WebKit answers later through a plain C callback, which can capture nothing, so the
        // function travels on the heap as the user data and is deleted there after its one call.
        auto* callback = new std::function<void(std::string)>(std::move(done));
        webkit_web_view_evaluate_javascript(
            app.web_view(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* fn = static_cast<std::function<void(std::string)>*>(data);
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                std::string text;
                // A script that fails gives a null value, and done then receives an empty text,
                // the same as a script that returned ''.
                if (value) {
                    char* s = jsc_value_to_string(value);
                    text = s ? s : "";
                    g_free(s);
                    g_object_unref(value);
                }
                (*fn)(text);
                delete fn;
            },
            callback);
    }

    // One step per tick; false when finished.
    bool tick() {
        // Without a web view there is nothing left to test, and the timer ends.
        if (!app.web_view()) return false;
        if (busy) return true;
        switch (step) {
            case 0:
                evaluate(
                    "(function(){var e=document.querySelector('[data-reply]');"
                    "if(!e||e.getAttribute('data-reply')==='pending')return '';"
                    "return e.getAttribute('data-reply')+' '+e.textContent;})()",
                    [this](std::string text) {
                        busy = false;
                        // Empty means that the reply element is missing or still pending; step
                        // stays 0 and the page is asked again at the next tick.
                        if (text.empty()) return;
                        report("page-reply " + text);
                        step = 1;
                    });
                return true;
            case 1:
                evaluate(
                    "(function(){var v=localStorage.getItem('veltrane-selftest');"
                    "localStorage.setItem('veltrane-selftest','kept');return String(v);})()",
                    [this](std::string text) {
                        busy = false;
                        report("local-storage " + text);
                        step = quit_early ? 11 : 2;
                    });
                return true;
            case 2:
                // The count is taken before the menu event, so that scan requests the page made
                // earlier cannot pass for the one this event causes.
                scan_requests_before = app.commands_seen("scan_storage");
                on_menu_event(app, "scan");
                step = 3;
                return true;
            case 3:
                if (app.commands_seen("scan_storage") > scan_requests_before) {
                    report("trigger-scan reached the page, which asked for scan_storage");
                    step = 4;
                }
                return true;
            case 4:
                // Wraps the page's dispatcher: scan-progress payloads are recorded and every event
                // still goes on to the original function, so the page behaves as before.
                evaluate(
                    "(function(){var d=window.__VELTRANE_IPC__;if(!d)return 'no dispatcher';"
                    "window.__selftestSeen=[];var o=d.dispatch;d.dispatch=function(e,p){"
                    "if(e==='scan-progress')window.__selftestSeen.push(p);return o.apply(d,arguments);};"
                    "return 'ok';})()",
                    [this](std::string text) {
                        busy = false;
                        if (text != "ok") {
                            report("page has no event dispatcher: " + text);
                            // Step 99 has no case, so the next tick takes the default branch and
                            // ends the test without reporting "done".
                            step = 99;
                            return;
                        }
                        // The listener is registered before the first text is sent, and the
                        // dispatcher has been wrapped by then, so the recording starts ahead of
                        // the texts.
                        app.events().listen("scan-progress", -1);
                        auto progress = lib::scan_progress_callback(&app);
                        for (const auto& t : texts) progress(t);
                        step = 5;
                    });
                return true;
            case 5:
                evaluate("JSON.stringify(window.__selftestSeen||[])", [this](std::string text) {
                    busy = false;
                    // Both sides are compared as JSON text, which covers the order and number of
                    // the texts as well as their characters. Until they are equal step stays 5 and
                    // the list is read again at each tick.
                    if (text == lib::dump(lib::Json(texts))) {
                        report("scan-progress delivered intact (" + std::to_string(texts.size()) + " texts)");
                        step = 6;
                    }
                });
                return true;
            case 6:
                // The fallback road: the script-message handler with its reply.
                evaluate(
                    "(function(){var h=window.webkit&&window.webkit.messageHandlers&&"
                    "window.webkit.messageHandlers.veltrane;if(!h)return 'none';"
                    "h.postMessage({name:'vault_list',args:{}}).then(function(r){window.__selftestFallback="
                    "JSON.stringify(r);},function(e){window.__selftestFallback='rejected '+e;});return 'sent';})()",
                    [this](std::string text) {
                        busy = false;
                        if (text != "sent") report("fallback " + text);
                        // Without the message handler there is no reply to wait for, so step 7 is
                        // passed over.
                        step = text == "sent" ? 7 : 8;
                    });
                return true;
            case 7:
                // The promise settles after the script that sent the message has returned, so its
                // outcome is left in a window variable and polled here.
                evaluate("window.__selftestFallback||''", [this](std::string text) {
                    busy = false;
                    if (text.empty()) return;
                    report("fallback " + text);
                    step = 8;
                });
                return true;
            case 8:
                // The page's own safety: no inline script, no new window, no foreign page.
                evaluate(
                    "(function(){var s=document.createElement('script');s.textContent='window.__inlineRan=1';"
                    "document.head.appendChild(s);var w=window.open('https://example.org/','_blank');"
                    "var r=(window.__inlineRan?'inline-script-ran':'inline-script-blocked')+' '+"
                    "(w?'window-opened':'window-refused');location.href='https://example.org/';return r;})()",
                    [this](std::string text) {
                        busy = false;
                        report("safety " + text);
                        step = 9;
                        // Gives the navigation time to take effect: the counter goes 4, 3, 2, 1
                        // and reaches 0 on the fifth tick, about half a second later, when the
                        // address is read.
                        wait_ticks = 5;
                    });
                return true;
            case 9:
                if (--wait_ticks > 0) return true;
                report(std::string("page after navigating away ") + webkit_web_view_get_uri(app.web_view()));
                step = 10;
                return true;
            case 10:
                report("done");
                return false;
            case 11:
                // The status item's "Quit" while the window is open.
                report("choosing quit");
                on_menu_event(app, "quit");
                return false;
            default:
                return false;
        }
    }
};

}  // namespace

// Starts the test on the GLib main loop with a tick every 100 ms and returns at once. The test
// keeps a reference to app, so app has to outlive the timer.
void start_selftest(App& app, bool quit_early) {
    auto* test = new SelfTest{app};
    test->quit_early = quit_early;
    g_timeout_add(
        100,
        [](gpointer data) -> gboolean {
            auto* t = static_cast<SelfTest*>(data);
            if (t->tick()) return G_SOURCE_CONTINUE;
            return G_SOURCE_REMOVE;  // the test stays allocated: an evaluation may still answer
        },
        test);
}

}  // namespace shell
