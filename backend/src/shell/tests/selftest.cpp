// The application with the self-test hook of the real-window test, a test-only program
// (VELTRANE_SHELL_SELFTEST=1). It needs nothing
// of the page's views: once the page has sent its first command it reports, on standard
// error, a command's round trip made from inside the page and what local storage held;
// chooses "Quick Scan" and waits for the page's scan request; runs a fake scan through the
// scan-progress emitter and checks that the page got every text intact; then tries the
// fallback transport; once the scan has reached the dashboard, presses each sidebar button
// in turn, waits for that view's root, keeps a picture of the window beside the test's other
// screenshots (VELTRANE_SELFTEST_SHOTS) and reports the page errors the collector saw; then
// right-clicks a text field, selected text and the page and reports what each context menu
// holds; then tries the page's safety limits. On the way it sends three commands at once and reports the
// order of their answers, and at the end reloads the page while two live readings run and
// checks that the next page is answered. With VELTRANE_SHELL_SELFTEST=quit it chooses "Quit"
// right after the local-storage check.
//
// VELTRANE_SHELL_SELFTEST=busy (a large home): reports the longest pause of the window's
// main loop while a Quick Scan, a live reading and a drill-down of VELTRANE_SELFTEST_BIG run,
// whether the page showed its scanning notice while the scan ran (with a picture of it), then
// chooses "Quit" while another scan runs. VELTRANE_SHELL_SELFTEST=move: closes the window
// while vault_move of VELTRANE_SELFTEST_MOVE runs, and when VELTRANE_SELFTEST_RELEASE names a
// file, lets the move go on only once that file exists (the test starts the application again
// meanwhile). VELTRANE_SHELL_SELFTEST=window: the window alone, nothing driven.
// VELTRANE_SHELL_SELFTEST=health, web-process and events: see selftest_<mode>.cpp.
// VELTRANE_SELFTEST_DIST names a folder of another build of the page to show instead of
// the one built in.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lib/scan_progress.h"
#include "shell/app.h"
#include "shell/shell.h"
#include "shell/tests/page_folder.h"
#include "shell/tests/page_script.h"
#include "shell/tests/selftest.h"
#include "vault/move.h"

namespace shell {

namespace selftest {

void report(const std::string& line) {
    std::fprintf(stderr, "selftest: %s\n", line.c_str());
    std::fflush(stderr);
}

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

std::string shots_dir() {
    const char* shots = std::getenv("VELTRANE_SELFTEST_SHOTS");
    return shots ? shots : "";
}

bool ModeSteps::page_started() {
    switch (start_stage) {
        case 0:
            if (app.commands_seen_total() == 0) return false;
            evaluate(testing::kOnboardedScript, [this](const std::string& answer) {
                if (answer == "yes") start_stage = 1;
                wait(1);
            });
            return false;
        case 1:
            if (!app.running_command().empty()) return false;
            start_stage = 2;
            return true;
        default: return true;
    }
}

bool ModeSteps::finish() {
    report("done");
    on_menu_event(app, "quit");
    return false;
}

}  // namespace selftest

namespace {

using selftest::report;
using selftest::save_window;

// The text as a JavaScript string literal.
std::string js_string(const std::string& text) { return platform::dump(platform::Json(text)); }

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

bool is_running(const App& app, std::string_view name) { return app.running_command() == name; }

// Where the page is right-clicked: each script makes the page ready and answers the point
// to click as "x,y" in the page's pixels (the web view's own).
struct MenuCase {
    const char* name;
    const char* prepare;
};
constexpr std::array<MenuCase, 3> kMenuCases = {{
    {"text-field",
     "(function(){var i=document.createElement('input');i.id='selftest-field';i.value='some text';"
     "i.style.cssText='position:fixed;left:300px;top:20px;width:200px;z-index:9999';document.body.appendChild(i);"
     "i.focus();i.select();var r=i.getBoundingClientRect();"
     "return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()"},
    {"selected-text",
     "(function(){var f=document.getElementById('selftest-field');if(f)f.remove();"
     "var h=document.querySelector('.brand h1');var s=getSelection();s.removeAllRanges();s.selectAllChildren(h);"
     "var r=h.getBoundingClientRect();return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()"},
    {"page",
     "(function(){getSelection().removeAllRanges();var h=document.querySelector('.brand h1');"
     "var r=h.getBoundingClientRect();return Math.round(r.left+r.width/2)+','+Math.round(r.top+r.height/2);})()"},
}};

// A right click at (x, y) of the web view, as the pointer would make it.
void right_click(WebKitWebView* view, int x, int y) {
    GtkWidget* widget = GTK_WIDGET(view);
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
    gint origin_x = 0, origin_y = 0;
    gdk_window_get_origin(window, &origin_x, &origin_y);
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.x_root = origin_x + x;
        event->button.y_root = origin_y + y;
        event->button.button = GDK_BUTTON_SECONDARY;
        gdk_event_set_device(event, pointer);
        gtk_widget_event(widget, event);
        gdk_event_free(event);
    }
}

// After the window's own handler: a menu it left to show is only looked at, not shown.
gboolean keep_menu_closed(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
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
    SendThree,
    ReadThree,
    WaitForDashboard,
    PressView,
    SeeView,
    SettleView,
    ViewErrors,
    ContextMenu,
    ContextMenuSeen,
    Safety,
    CheckStillHome,
    PageGoes,
    ReloadWhileRunning,
    WaitForDrops,
    AnsweredAfterReload,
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
    std::size_t dropped_before = 0;
    int wait_ticks = 0;
    std::size_t view_index = 0;
    std::size_t menu_index = 0;
    int menus_before = 0;
    std::string shots = {};  // where the views' pictures go; none when empty
    std::vector<std::string> texts = {
        "Checking system state...",
        "Scanning \"Caches\" </script><script>alert(1)</script> \\ ' ` ${x}... (1/2)",
        "Scanning Ω \u2028 line\nbreak... (2/2)",
        "Done! Scanned in 7ms",
    };

    void evaluate(const std::string& script, std::function<void(std::string)> done) {
        busy = true;
        shell::testing::evaluate_in_page(app.web_view(), script, std::move(done));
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
                evaluate_then("window.__selftestFallback||''", Step::SendThree,
                              [](const std::string& text) { report("fallback " + text); });
                return true;
            case Step::SendThree:
                // Three commands no view sends, at once: their answers come in the order they
                // arrived, each after the one before it (the shell's trace shows the starts).
                evaluate_then(
                    "(function(){var seen=window.__selftestThree=[];"
                    "['get_memory_info','get_battery_info','get_startup_items'].forEach(function(n){"
                    "fetch('/ipc/'+n,{method:'POST',body:'{}'}).then(function(r){seen.push(n+' '+r.status);},"
                    "function(){seen.push(n+' failed');});});return 'sent';})()",
                    Step::ReadThree, [](const std::string&) {});
                return true;
            case Step::ReadThree:
                evaluate("(window.__selftestThree||[]).length===3?window.__selftestThree.join(','):''",
                         [this](std::string text) {
                             busy = false;
                             if (text.empty()) return;
                             report("three answered " + text);
                             wait_ticks = 600;
                             step = Step::WaitForDashboard;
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
                    step = Step::ContextMenu;
                    return true;
                }
                const ViewStop& stop = kViews[view_index];
                evaluate_then("(function(){if(!window.__selftestErrors)return 'no error collector';return " +
                                  testing::press_sidebar_script(stop.label) + ";})()",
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
            case Step::ContextMenu: {
                // The window's context menu where text is edited, where it is selected, and
                // elsewhere on the page.
                if (menu_index == kMenuCases.size()) {
                    step = Step::Safety;
                    return true;
                }
                const MenuCase& c = kMenuCases[menu_index];
                evaluate(c.prepare, [this, c](std::string point) {
                    busy = false;
                    int x = 0, y = 0;
                    if (std::sscanf(point.c_str(), "%d,%d", &x, &y) != 2) {
                        report(std::string("context-menu ") + c.name + " could not be prepared: " + point);
                        step = Step::Safety;
                        return;
                    }
                    menus_before = app.context_menus_seen();
                    wait_ticks = 50;
                    right_click(app.web_view(), x, y);
                    step = Step::ContextMenuSeen;
                });
                return true;
            }
            case Step::ContextMenuSeen: {
                const MenuCase& c = kMenuCases[menu_index];
                if (app.context_menus_seen() > menus_before) {
                    report(std::string("context-menu ") + c.name + " " + app.last_context_menu());
                } else if (--wait_ticks > 0) {
                    return true;
                } else {
                    report(std::string("context-menu ") + c.name + " never asked for");
                }
                ++menu_index;
                step = Step::ContextMenu;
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
                step = Step::PageGoes;
                return true;
            case Step::PageGoes:
                // Two live readings, one by each road; the page goes while they run.
                dropped_before = app.replies_dropped();
                evaluate_then(
                    "(function(){fetch('/ipc/get_system_pulse',{method:'POST',body:'{}'}).catch(function(){});"
                    "var h=window.webkit&&window.webkit.messageHandlers&&window.webkit.messageHandlers.veltrane;"
                    "if(h)h.postMessage({name:'get_system_pulse',args:{}}).catch(function(){});return 'sent';})()",
                    Step::ReloadWhileRunning, [](const std::string&) {});
                wait_ticks = 100;
                return true;
            case Step::ReloadWhileRunning:
                if (!is_running(app, "get_system_pulse")) {
                    if (--wait_ticks <= 0) {
                        report("the live reading was never seen running");
                        step = Step::Done;
                    }
                    return true;
                }
                webkit_web_view_reload(app.web_view());
                report("page reloaded while get_system_pulse ran");
                wait_ticks = 300;
                step = Step::WaitForDrops;
                return true;
            case Step::WaitForDrops:
                if (app.replies_dropped() >= dropped_before + 2) {
                    report("replies to the page that went: dropped " +
                           std::to_string(app.replies_dropped() - dropped_before));
                    step = Step::AnsweredAfterReload;
                } else if (--wait_ticks <= 0) {
                    report("replies to the page that went were not dropped: " +
                           std::to_string(app.replies_dropped() - dropped_before));
                    step = Step::Done;
                }
                return true;
            case Step::AnsweredAfterReload:
                evaluate_then(
                    "(function(){if(window.__selftestAfter)return window.__selftestAfter==='pending'?'':"
                    "window.__selftestAfter;window.__selftestAfter='pending';"
                    "fetch('/ipc/vault_list',{method:'POST',body:'{}'}).then(function(r){return r.text().then("
                    "function(t){window.__selftestAfter=r.status+' '+t.slice(0,1);});},function(e){"
                    "window.__selftestAfter='failed '+e;});return '';})()",
                    Step::Done, [](const std::string& text) { report("the next page is answered: " + text); });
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

// The window's main loop beats every 10 ms; the longest gap between two beats while a
// command runs is the longest time the window could not have answered the desktop.
struct Heartbeat {
    gint64 last = 0;
    gint64 longest = 0;
    bool measuring = false;
    // Measuring starts at the first beat where this holds (the command is seen running).
    std::function<bool()> on_start = nullptr;
    void beat() {
        const gint64 now = g_get_monotonic_time();
        if (on_start && on_start()) {
            on_start = nullptr;
            start();
            return;
        }
        if (measuring) longest = std::max(longest, now - last);
        last = now;
    }
    void start() {
        measuring = true;
        longest = 0;
        last = g_get_monotonic_time();
    }
    gint64 stop_ms() {
        measuring = false;
        return longest / 1000;
    }
};

// 'scanning' while the page shows its scanning notice, else 'idle'.
constexpr const char* kNoticeScript =
    "(function(){var t=document.body?document.body.innerText:'';"
    "return /Scanning Your Storage(\\.\\.\\.|\u2026)/.test(t)?'scanning':'idle';})()";

// The "busy" and "move" runs on a large home: one step every 20 ms.
struct BusyTest {
    enum class Step {
        WaitForPage,
        Settle,
        QuickScan,
        ScanRuns,
        SendCommand,
        CommandRuns,
        ScanAgain,
        QuitWhenRunning,
        SendMove,
        Stop,
    };
    App& app;
    bool move = false;
    std::string big = {};  // the folder the drill-down lists
    std::string moved = {};  // the folder the move takes
    Step step = Step::WaitForPage;
    Heartbeat heart = {};
    bool busy = false;
    int wait_ticks = 0;
    gint64 started = 0;
    bool saw_running = false;
    bool shown = false;
    bool painted = false;
    int notice_ticks = 0;
    std::string shots = {};
    // The commands measured after the scan: name and arguments.
    std::vector<std::pair<std::string, platform::Json>> commands = {};
    std::size_t command_index = 0;
    // Set from the window's thread, read on the worker.
    std::atomic<bool> hold_scan{false};

    void evaluate(const std::string& script, std::function<void(std::string)> done) {
        busy = true;
        shell::testing::evaluate_in_page(app.web_view(), script, std::move(done));
    }

    void call_async(const std::string& body, std::function<void(std::string)> done) {
        busy = true;
        auto* callback = new std::function<void(std::string)>(std::move(done));
        webkit_web_view_call_async_javascript_function(
            app.web_view(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* fn = static_cast<std::function<void(std::string)>*>(data);
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                if (value) g_object_unref(value);
                (*fn)("");
                delete fn;
            },
            callback);
    }

    bool running(const char* name) const { return is_running(app, name); }

    void report_pause(const std::string& name) {
        const gint64 longest = heart.stop_ms();
        report("pause " + name + " " + std::to_string(longest) + " ms in " +
               std::to_string((g_get_monotonic_time() - started) / 1000) + " ms");
    }

    // Sends a command from the page; window.__selftestCmd holds its status once answered.
    void send(const std::string& name, const platform::Json& args) {
        evaluate("(function(){window.__selftestCmd='';fetch('/ipc/" + name +
                     "',{method:'POST',body:" + js_string(platform::dump(args)) +
                     "}).then(function(r){window.__selftestCmd=String(r.status);},function(){"
                     "window.__selftestCmd='failed';});return 'sent';})()",
                 [this](std::string) { busy = false; });
    }

    bool tick() {
        if (!app.web_view()) return false;
        if (busy) return true;
        switch (step) {
            case Step::WaitForPage:
                if (app.commands_seen_total() == 0) return true;
                wait_ticks = 50;  // the page's first commands
                step = Step::Settle;
                return true;
            case Step::Settle:
                if (--wait_ticks > 0 || !app.running_command().empty()) return true;
                step = move ? Step::SendMove : Step::QuickScan;
                return true;
            case Step::QuickScan:
                // Measured from the moment the scan runs: showing the window is not the command.
                heart.on_start = [this] {
                    if (!running("scan_storage")) return false;
                    saw_running = true;
                    started = g_get_monotonic_time();
                    return true;
                };
                on_menu_event(app, "scan");
                wait_ticks = 3000;
                step = Step::ScanRuns;
                return true;
            case Step::ScanRuns:
                evaluate(kNoticeScript, [this](const std::string& text) {
                    busy = false;
                    if (text == "scanning" && running("scan_storage") && !shown) {
                        shown = true;
                        report("the page showed its scanning notice while scan_storage ran");
                    }
                    if (text == "idle" && saw_running && app.running_command().empty()) {
                        report_pause("scan_storage");
                        step = Step::SendCommand;
                    } else if (--wait_ticks <= 0) {
                        report("the Quick Scan did not end");
                        step = Step::Stop;
                    }
                });
                return true;
            case Step::SendCommand:
                if (command_index == commands.size()) {
                    step = Step::ScanAgain;
                    return true;
                }
                heart.start();
                started = g_get_monotonic_time();
                send(commands[command_index].first, commands[command_index].second);
                wait_ticks = 3000;
                step = Step::CommandRuns;
                return true;
            case Step::CommandRuns:
                evaluate("window.__selftestCmd||''", [this](std::string text) {
                    busy = false;
                    const std::string& name = commands[command_index].first;
                    if (!text.empty()) {
                        report_pause(name);
                        report(name + " answered " + text);
                        ++command_index;
                        step = Step::SendCommand;
                    } else if (--wait_ticks <= 0) {
                        report(name + " did not answer");
                        step = Step::Stop;
                    }
                });
                return true;
            case Step::ScanAgain:
                // Another Quick Scan: a picture of its notice (outside the measured scan: a
                // picture is slow work of the window's), then "Quit" while it runs. The scan
                // is held at its start, so a fast machine cannot end it before the picture.
                hold_scan = true;
                on_menu_event(app, "scan");
                wait_ticks = 500;
                step = Step::QuitWhenRunning;
                return true;
            case Step::QuitWhenRunning:
                if (painted && ++notice_ticks < 3) return true;  // the window draws the frame
                if (painted) {
                    if (!running("scan_storage")) report("the second scan ended before its picture");
                    else if (!shots.empty() && !save_window(GTK_WIDGET(app.web_view()), shots + "/scanning.png"))
                        report("scanning screenshot failed");
                    report("choosing quit at " + std::to_string(g_get_real_time()) + " while " +
                           (running("scan_storage") ? "scan_storage runs" : "no scan runs"));
                    on_menu_event(app, "quit");
                    step = Step::Stop;
                    return false;
                }
                evaluate(kNoticeScript, [this](const std::string& text) {
                    if (text == "scanning" && running("scan_storage")) {
                        // Two animation frames later the page has made the frame with the notice.
                        call_async(
                            "await new Promise(function(r){requestAnimationFrame(function(){"
                            "requestAnimationFrame(r);});});return 'painted';",
                            [this](const std::string&) {
                                busy = false;
                                painted = true;
                            });
                        return;
                    }
                    busy = false;
                    if (--wait_ticks > 0) return;
                    report("the second scan's notice was never seen while it ran");
                    painted = true;
                });
                return true;
            case Step::SendMove:
                // The move's first step closes the window (see start_selftest).
                send("vault_move", {{"path", moved}, {"retentionDays", 30}, {"category", "Downloads"}});
                step = Step::Stop;
                return false;
            case Step::Stop: return false;
        }
        return false;
    }
};

// The move stops at its first step until the window has been closed from the main loop
// and the shell has begun to wait for it: the close lands while the move runs, whatever the
// machine's speed.
std::atomic<bool> window_destroyed{false};

void on_window_destroyed(GtkWidget*, gpointer) {
    report("the window is closed");
    window_destroyed = true;
}

void close_window_inside_the_move(App& app) {
    static GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(app.web_view()));
    g_signal_connect(window, "destroy", G_CALLBACK(&on_window_destroyed), nullptr);
    vault::set_move_step_hook([](const char* step) {
        static std::atomic<bool> first{true};
        if (!first.exchange(false)) return;
        report(std::string("closing the window while vault_move runs (at its step: ") + step + ")");
        g_idle_add(
            [](gpointer) -> gboolean {
                gtk_window_close(GTK_WINDOW(window));
                return G_SOURCE_REMOVE;
            },
            nullptr);
        while (!window_destroyed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The loop ends right after the window: time for the shell to start waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Held while the test starts the application again; a bound, so a test that went
        // wrong still ends.
        if (const char* release = std::getenv("VELTRANE_SELFTEST_RELEASE")) {
            report("the move waits for its release");
            for (int i = 0; i < 12000 && !std::filesystem::exists(release); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

void start_busy_test(App& app, bool move) {
    auto* test = new BusyTest{app};
    test->move = move;
    if (const char* big = std::getenv("VELTRANE_SELFTEST_BIG")) test->big = big;
    if (const char* moved = std::getenv("VELTRANE_SELFTEST_MOVE")) test->moved = moved;
    test->shots = selftest::shots_dir();
    test->commands = {
        {"get_system_pulse", platform::Json::object()},
        {"get_item_children", {{"path", test->big}}},
    };
    if (move) close_window_inside_the_move(app);
    app.set_command_start_hook([test](const std::string& name) {
        if (name != "scan_storage" || !test->hold_scan) return;
        // Until "Quit" ends the program; a bound, so a test that went wrong still ends.
        for (int i = 0; i < 3000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
            static_cast<BusyTest*>(data)->heart.beat();
            return G_SOURCE_CONTINUE;
        },
        test);
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            return static_cast<BusyTest*>(data)->tick() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        test);
}

}  // namespace

// Drives the page once it is loaded; "quit" stops after the local-storage check.
void start_selftest(App& app) {
    const char* mode = std::getenv("VELTRANE_SHELL_SELFTEST");
    if (mode && std::string(mode) == "window") return;
    if (mode && std::string(mode) == "health") return selftest::start_health_test(app);
    if (mode && std::string(mode) == "web-process") return selftest::start_web_process_test(app);
    if (mode && std::string(mode) == "events") return selftest::start_events_test(app);
    if (mode && (std::string(mode) == "busy" || std::string(mode) == "move"))
        return start_busy_test(app, std::string(mode) == "move");
    const bool quit_early = mode && std::string(mode) == "quit";
    auto* test = new SelfTest{app};
    test->quit_early = quit_early;
    test->shots = selftest::shots_dir();
    // Added before the first page has loaded, so it sees the page's start-up too.
    WebKitUserScript* collector = webkit_user_script_new(kErrorCollector, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(app.web_view()), collector);
    webkit_user_script_unref(collector);
    g_signal_connect(app.web_view(), "context-menu", G_CALLBACK(&keep_menu_closed), nullptr);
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

int main() { shell::run(&shell::start_selftest, shell::testing::page_from_folder("VELTRANE_SELFTEST_DIST")); }
