#pragma once
// The running application on GTK 3 and WebKitGTK: the window, the web view, the status
// items and the handlers the page reaches. One value, owned by run(), on the main thread.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/commands.h"
#include "platform/result.h"
#include "shell/command_queue.h"
#include "shell/context.h"
#include "shell/events.h"
#include "shell/menu.h"
#include "shell/shell.h"
#include "shell/single_instance.h"
#include "shell/transport.h"
#include "shell/updater.h"

namespace shell {

class App;

class GtkWindowControl : public WindowControl {
public:
    explicit GtkWindowControl(GtkWindow* window) : window_(window) {}
    bool show() override;
    bool focus() override;

private:
    GtkWindow* window_;
};

class App : public AppControl, public lib::AppHandle {
public:
    App(AppContext context, ReadyHook on_ready = nullptr);

    // Builds the platform side: display, the command worker, the declared status item.
    // Error text on failure.
    platform::Result<void> build();
    // Later starts of the application raise this one's window while it is open; once it has
    // gone for good, they are no longer answered and wait for this process to end.
    void answer_later_starts(SingleInstance& instance);
    // Runs the event loop until an exit is asked for, then lets a command that changes
    // files finish; the exit code.
    int run_loop();
    // True when the loop ended while a read-only command still ran: the process ends
    // without waiting for it.
    bool left_a_command_running() const { return left_running_; }

    // AppControl
    WindowControl* window(std::string_view label) override;
    bool send_event(const std::string& event, const platform::Json& payload) override;
    void exit(int code) override;
    // lib::AppHandle: from any thread; the page gets it from the window's thread.
    void emit(const std::string& event, const platform::Json& payload) override;

    // What the self-test hook looks at.
    WebKitWebView* web_view() const { return view_; }
    EventRegistry& events() { return events_; }
    int commands_seen(const std::string& name) const;
    int commands_seen_total() const;
    // The command the worker runs now; empty when none is.
    std::string running_command() const { return queue_ ? queue_->running() : std::string(); }
    // Replies not given because their page had gone.
    std::size_t replies_dropped() const { return queue_ ? queue_->dropped() : 0; }
    // Called on the worker with each command's name as it starts: the self-test holds a
    // command there, so that what it looks at happens while the command runs.
    void set_command_start_hook(std::function<void(const std::string&)> hook) { command_start_hook_ = std::move(hook); }
    // How many context menus the page asked for, and what the last one held once trimmed
    // (describe_context_menu).
    int context_menus_seen() const { return context_menus_; }
    const std::string& last_context_menu() const { return last_context_menu_; }
    bool trace() const { return trace_; }

private:
    static gboolean on_first_ready(gpointer self);
    void create_window();
    platform::Result<void> setup();
    std::string write_icon(const std::string& name, std::string_view png);

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    void serve(WebKitURISchemeRequest* request);
    void answer_command(WebKitURISchemeRequest* request, const std::string& name);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_notice_response(GtkInfoBar*, gint response, gpointer self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                    gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_menu_item(GtkMenuItem* item, gpointer self);

    // The notice above the page: hidden until the page's process ends.
    GtkWidget* create_notice();
    void show_notice(const std::string& text, bool offer_reload);
    void hide_notice();
    void load_start_page();

    // A later start's request: false when the window is going (closed, or Quit chosen).
    bool show_for_later_start();
    bool request_from_own_page(WebKitURISchemeRequest* request) const;
    lib::Reply handle(const std::string& name, lib::RequestArgs args);
    // Counts the request and answers it: the shell's own requests at once, the program's
    // commands through the queue. `deliver` runs on the window's thread.
    void take_request(const std::string& name, lib::RequestArgs args, std::function<void(lib::Reply&&)> deliver);
    void emit_now(const std::string& event, const platform::Json& payload);
    static void post_to_main(std::function<void()> task);

    AppContext context_;
    Updater updater_;
    EventRegistry events_;
    Components components_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWidget* notice_ = nullptr;
    GtkWidget* notice_text_ = nullptr;
    GtkWidget* notice_reload_ = nullptr;
    // When the page was last loaded again after its process ended (monotonic µs; 0: never).
    gint64 page_restored_at_ = 0;
    std::optional<GtkWindowControl> window_control_;
    std::vector<AppIndicator*> status_items_;
    std::string icon_dir_;
    std::string usage_events_address_;  // the one address besides ours that the page may reach
    std::map<std::string, int> commands_seen_;
    ReadyHook on_ready_ = nullptr;
    std::unique_ptr<CommandQueue> queue_;
    // Lives as long as the page that sent a request: a reply to a page that has gone since
    // (reloaded, or its window closed) is dropped.
    std::shared_ptr<const int> page_;
    std::thread::id main_thread_;
    int exit_code_ = 0;
    bool ending_ = false;  // an exit was asked for
    bool left_running_ = false;
    SingleInstance* instance_ = nullptr;
    guint instance_watch_ = 0;
    std::function<void(const std::string&)> command_start_hook_;
    int context_menus_ = 0;
    std::string last_context_menu_;
    bool trace_ = false;
};

}  // namespace shell
