// The application with the self-test hook of the real-window test, a test-only program
// (VELTRANE_SHELL_SELFTEST=1). It needs nothing
// of the page's views: once the page has sent its first command it reports, on standard
// error, a command's round trip made from inside the page and what local storage held;
// chooses "Quick Scan" and waits for the page's scan request; runs a fake scan through the
// scan-progress emitter and checks that the page got every text intact; then tries the
// fallback transport; once the scan has reached the dashboard, presses each sidebar button
// in turn, waits for that view's root, keeps a picture of the window beside the test's other
// screenshots (VELTRANE_SELFTEST_SHOTS) and reports the page errors the collector saw; then
// tries the page's safety limits. With VELTRANE_SHELL_SELFTEST=quit it chooses "Quit" right
// after the local-storage check.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "lib/scan_progress.h"
#include "shell/app.h"
#include "shell/shell.h"

namespace shell {

namespace {

void report(const std::string& line) {
    std::fprintf(stderr, "selftest: %s\n", line.c_str());
    std::fflush(stderr);
}

// Collects what the page reports as going wrong, from the document's first line on: uncaught
// errors, unhandled rejections and console.error.
constexpr const char* kErrorCollector =
    "(function(){var list=window.__selftestErrors=[];"
    "function text(x){try{return x&&x.message!==undefined?String(x.message):String(x);}catch(e){return '?';}}"
    "window.addEventListener('error',function(e){list.push('error: '+(e.message||text(e.error)));});"
    "window.addEventListener('unhandledrejection',function(e){list.push('unhandled rejection: '+text(e.reason));});"
    "var original=console.error;console.error=function(){"
    "list.push('console.error: '+Array.prototype.map.call(arguments,text).join(' '));"
    "return original.apply(console,arguments);};})();";

// The sidebar's buttons in their order and the root each opens.
struct ViewStop {
    const char* label;
    const char* view;
};
constexpr std::array<ViewStop, 8> kViews = {{
    {"Dashboard", "dashboard"},
    {"Explore", "explorer"},
    {"Recovery", "vault"},
    {"Health", "pulse"},
    {"Duplicates", "duplicates"},
    {"Browsers", "browsers"},
    {"Archive", "archive"},
    {"Settings", "settings"},
}};

std::string js_string(const std::string& text) { return platform::dump(platform::Json(text)); }

// Saves what the window shows as a PNG; false when it could not.
bool save_window(GtkWidget* widget, const std::string& path) {
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    if (!window) return false;
    GdkPixbuf* picture =
        gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (!picture) return false;
    const bool saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr) != FALSE;
    g_object_unref(picture);
    return saved;
}

enum class Step {
    WaitForPage,
    ReadReply,
    LocalStorage,
    QuickScan,
    WaitForScanRequest,
    FakeScan,
    ReadProgress,
    Fallback,
    ReadFallback,
    WaitForDashboard,
    PressView,
    SeeView,
    SettleView,
    ViewErrors,
    Safety,
    CheckStillHome,
    Done,
    Quit,
    Stop,
};

struct SelfTest {
    App& app;
    bool quit_early = false;
    Step step = Step::WaitForPage;
    bool busy = false;
    int scan_requests_before = 0;
    int wait_ticks = 0;
    std::size_t view_index = 0;
    std::string shots = {};  // where the views' pictures go; none when empty
    std::vector<std::string> texts = {
        "Checking system state...",
        "Scanning \"Caches\" </script><script>alert(1)</script> \\ ' ` ${x}... (1/2)",
        "Scanning Ω \u2028 line\nbreak... (2/2)",
        "Done! Scanned in 7ms",
    };

    void evaluate(const std::string& script, std::function<void(std::string)> done) {
        busy = true;
        auto* callback = new std::function<void(std::string)>(std::move(done));
        webkit_web_view_evaluate_javascript(
            app.web_view(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* fn = static_cast<std::function<void(std::string)>*>(data);
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                std::string text;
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

    // Evaluates and moves on to `next` when the answer is not empty.
    void evaluate_then(const std::string& script, Step next, std::function<void(const std::string&)> use) {
        evaluate(script, [this, next, use](std::string text) {
            busy = false;
            if (text.empty()) return;
            use(text);
            if (step != Step::Stop) step = next;
        });
    }

    // One step per tick; false when finished.
    bool tick() {
        if (!app.web_view()) return false;
        if (busy) return true;
        switch (step) {
            case Step::WaitForPage:
                // The page's bridge has spoken: it is loaded and running.
                if (app.commands_seen_total() == 0) return true;
                evaluate_then(
                    "(function(){fetch('/ipc/vault_list',{method:'POST',body:'{}'}).then(function(r){"
                    "return r.text().then(function(t){window.__selftestReply=r.status+' '+t;});},"
                    "function(e){window.__selftestReply='failed '+e;});return 'sent';})()",
                    Step::ReadReply, [](const std::string&) {});
                return true;
            case Step::ReadReply:
                evaluate_then("window.__selftestReply||''", Step::LocalStorage,
                              [](const std::string& text) { report("page-reply " + text); });
                return true;
            case Step::LocalStorage:
                evaluate_then(
                    "(function(){var v=localStorage.getItem('veltrane-selftest');"
                    "localStorage.setItem('veltrane-selftest','kept');return String(v);})()",
                    quit_early ? Step::Quit : Step::QuickScan,
                    [](const std::string& text) { report("local-storage " + text); });
                return true;
            case Step::QuickScan:
                scan_requests_before = app.commands_seen("scan_storage");
                on_menu_event(app, "scan");
                step = Step::WaitForScanRequest;
                return true;
            case Step::WaitForScanRequest:
                if (app.commands_seen("scan_storage") > scan_requests_before) {
                    report("trigger-scan reached the page, which asked for scan_storage");
                    step = Step::FakeScan;
                }
                return true;
            case Step::FakeScan:
                evaluate_then(
                    "(function(){var d=window.__VELTRANE_IPC__;if(!d)return 'no dispatcher';"
                    "window.__selftestSeen=[];var o=d.dispatch;d.dispatch=function(e,p){"
                    "if(e==='scan-progress')window.__selftestSeen.push(p);return o.apply(d,arguments);};"
                    "return 'ok';})()",
                    Step::ReadProgress, [this](const std::string& text) {
                        if (text != "ok") {
                            report("page has no event dispatcher: " + text);
                            step = Step::Stop;
                            return;
                        }
                        app.events().listen("scan-progress", -1);
                        auto progress = lib::scan_progress_callback(&app);
                        for (const auto& t : texts) progress(t);
                    });
                return true;
            case Step::ReadProgress:
                evaluate("JSON.stringify(window.__selftestSeen||[])", [this](std::string text) {
                    busy = false;
                    if (text != platform::dump(platform::Json(texts))) return;
                    report("scan-progress delivered intact (" + std::to_string(texts.size()) + " texts)");
                    step = Step::Fallback;
                });
                return true;
            case Step::Fallback:
                evaluate_then(
                    "(function(){var h=window.webkit&&window.webkit.messageHandlers&&"
                    "window.webkit.messageHandlers.veltrane;if(!h)return 'none';"
                    "h.postMessage({name:'vault_list',args:{}}).then(function(r){window.__selftestFallback="
                    "JSON.stringify(r);},function(e){window.__selftestFallback='rejected '+e;});return 'sent';})()",
                    Step::ReadFallback, [this](const std::string& text) {
                        if (text != "sent") {
                            report("fallback " + text);
                            step = Step::Stop;
                        }
                    });
                return true;
            case Step::ReadFallback:
                evaluate_then("window.__selftestFallback||''", Step::WaitForDashboard, [this](const std::string& text) {
                    report("fallback " + text);
                    wait_ticks = 600;
                });
                return true;
            case Step::WaitForDashboard:
                // The Quick Scan above ends on the dashboard; Explore opens only after a scan.
                evaluate("document.querySelector('[data-view=\"dashboard\"]')?'yes':'no'", [this](std::string text) {
                    busy = false;
                    if (text == "yes") {
                        report("the scan reached the dashboard");
                    } else if (--wait_ticks > 0) {
                        return;
                    } else {
                        report("the scan did not reach the dashboard");
                    }
                    step = Step::PressView;
                });
                return true;
            case Step::PressView: {
                if (view_index == kViews.size()) {
                    step = Step::Safety;
                    return true;
                }
                const ViewStop& stop = kViews[view_index];
                evaluate_then(
                    "(function(){if(!window.__selftestErrors)return 'no error collector';"
                    "var b=Array.prototype.find.call(document.querySelectorAll('.sidebar-nav .nav-btn'),"
                    "function(x){var s=x.querySelector('span');return s&&s.textContent===" +
                        js_string(stop.label) +
                        ";});if(!b)return 'no button';if(b.disabled)return 'button disabled';"
                        "b.click();return 'pressed';})()",
                    Step::SeeView, [this, stop](const std::string& text) {
                        wait_ticks = 100;
                        if (text == "pressed") return;
                        report(std::string("view ") + stop.label + " " + text);
                        step = Step::Stop;
                    });
                return true;
            }
            case Step::SeeView: {
                const ViewStop& stop = kViews[view_index];
                evaluate(std::string("document.querySelector('[data-view=") + js_string(stop.view) + "]')?'yes':'no'",
                         [this, stop](std::string text) {
                             busy = false;
                             if (text == "yes") {
                                 // Time for the view's first commands to answer and the page to paint.
                                 wait_ticks = 15;
                                 step = Step::SettleView;
                             } else if (--wait_ticks <= 0) {
                                 report(std::string("view ") + stop.label + " not seen");
                                 step = Step::ViewErrors;
                             }
                         });
                return true;
            }
            case Step::SettleView: {
                if (--wait_ticks > 0) return true;
                const ViewStop& stop = kViews[view_index];
                const std::string path = shots + "/view-" + stop.view + ".png";
                if (!shots.empty() && !save_window(GTK_WIDGET(app.web_view()), path))
                    report(std::string("view ") + stop.label + " screenshot failed");
                report(std::string("view ") + stop.label + " shown");
                step = Step::ViewErrors;
                return true;
            }
            case Step::ViewErrors: {
                const ViewStop& stop = kViews[view_index];
                evaluate("JSON.stringify((window.__selftestErrors||['no error collector']).splice(0))",
                         [this, stop](std::string text) {
                             busy = false;
                             if (text.empty()) return;
                             report(std::string("view ") + stop.label +
                                    (text == "[]" ? " no page error" : " page errors " + text));
                             ++view_index;
                             step = Step::PressView;
                         });
                return true;
            }
            case Step::Safety:
                // No inline script, no new window, no foreign page.
                evaluate_then(
                    "(function(){var s=document.createElement('script');s.textContent='window.__inlineRan=1';"
                    "document.head.appendChild(s);var w=window.open('https://example.org/','_blank');"
                    "var r=(window.__inlineRan?'inline-script-ran':'inline-script-blocked')+' '+"
                    "(w?'window-opened':'window-refused');location.href='https://example.org/';return r;})()",
                    Step::CheckStillHome, [this](const std::string& text) {
                        report("safety " + text);
                        wait_ticks = 5;
                    });
                return true;
            case Step::CheckStillHome:
                if (--wait_ticks > 0) return true;
                report(std::string("page after navigating away ") + webkit_web_view_get_uri(app.web_view()));
                step = Step::Done;
                return true;
            case Step::Done: report("done"); return false;
            case Step::Quit:
                // The status item's "Quit" while the window is open.
                report("choosing quit");
                on_menu_event(app, "quit");
                return false;
            case Step::Stop: return false;
        }
        return false;
    }
};

}  // namespace

// Drives the page once it is loaded; "quit" stops after the local-storage check.
void start_selftest(App& app) {
    const char* mode = std::getenv("VELTRANE_SHELL_SELFTEST");
    const bool quit_early = mode && std::string(mode) == "quit";
    auto* test = new SelfTest{app};
    test->quit_early = quit_early;
    if (const char* shots = std::getenv("VELTRANE_SELFTEST_SHOTS")) test->shots = shots;
    // Added before the first page has loaded, so it sees the page's start-up too.
    WebKitUserScript* collector = webkit_user_script_new(kErrorCollector, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(app.web_view()), collector);
    webkit_user_script_unref(collector);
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

int main() { shell::run(&shell::start_selftest); }
