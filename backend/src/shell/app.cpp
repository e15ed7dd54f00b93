/*
 * Runs the desktop shell: a GTK window with a WebKit page, the status items, and the bridge
 * between that page and the command code. build prepares the queue and the first status item, and
 * the window follows from an idle callback once run_loop has started the main loop. The page's
 * requests arrive as POSTs to the shell's own scheme or as script messages; both are checked for
 * where they come from and meet in take_request, which answers some at once and queues the rest
 * for a worker. Replies and events return through post_to_main, because the page belongs to the
 * main thread. exit ends the loop, and run_loop then waits for the queue.
 */
#include "shell/app.h"

#include <fmt/format.h>
#include <glib-unix.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/folders.h"
#include "shell/context_menu.h"
#include "shell/opener.h"

namespace shell {

namespace {

// Used both in the signal's detail and when the handler is registered; the two must agree or the
// page's messages reach nobody.
constexpr const char* kMessageHandler = "veltrane";

// A page whose process ends again this soon after it was loaded again is not loaded a third
// time by itself: it would only end again, and the window would flicker on.
constexpr gint64 kRestoreAgainAfterUs = 30'000'000;
// GTK's own responses, such as the one from the close button, are negative, so a positive number
// cannot clash with them.
constexpr gint kReloadResponse = 1;

// The opener's page script (opener_page.js, compiled in).
constexpr const char* kOpenerScript =
#include "opener_page.inc"
    ;

void log_line(const std::string& text) {
    std::fprintf(stderr, "veltrane-shell: %s\n", text.c_str());
    std::fflush(stderr);
}

void respond(WebKitURISchemeRequest* request, int status, const std::string& type, const std::string& body,
             const std::vector<std::pair<std::string, std::string>>& headers) {
    // g_bytes_new copies the body, so the caller's text may go away while WebKit still reads the
    // stream.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [key, value] : headers) soup_message_headers_append(soup_headers, key.c_str(), value.c_str());
    // The response takes over the headers, which is why they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Ends the request as a failed load, without a status or a body; a page that is to read the reason
// needs respond instead.
void refuse(WebKitURISchemeRequest* request, const std::string& why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

std::string read_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    // A request without a body gives no stream and is read as empty text.
    if (!stream) return body;
    char buffer[16384];
    // Past the limit the rest is not read: one byte over is enough for the refusal.
    while (body.size() <= platform::kMaxJsonBytes) {
        gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0) break;
        body.append(buffer, static_cast<std::size_t>(n));
    }
    g_object_unref(stream);
    return body;
}

// Gives the caller a reference to release, or null when the bytes cannot be read as a PNG.
GdkPixbuf* pixbuf_from_png(std::string_view png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    // Closing tells the loader that no more data follows, and it fails if the image is incomplete,
    // so the picture is taken only after both calls succeed.
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the picture it hands out; without a reference of our own it would go
        // with the loader below.
        if (pixbuf) g_object_ref(pixbuf);
    }
    g_object_unref(loader);
    return pixbuf;
}

}  // namespace

bool GtkWindowControl::show() {
    gtk_widget_show(GTK_WIDGET(window_));
    // A minimised window already counts as shown for GTK, so showing it alone would not bring it
    // back.
    gtk_window_deiconify(window_);
    return true;
}

bool GtkWindowControl::focus() {
    gtk_window_present(window_);
    return true;
}

// Must run on the thread that will run the GTK loop: emit compares against the thread id kept
// here.
App::App(AppContext context, ReadyHook on_ready)
    : context_(context),
      updater_(context.config->updater),
      on_ready_(on_ready),
      main_thread_(std::this_thread::get_id()) {
    // These pointers lead to members of this object, so it has to stay where it is while
    // components_ is in use.
    components_.events = &events_;
    components_.updater = &updater_;
    components_.open_url = [](const std::string& url) { return open_url(url); };
    const char* trace = std::getenv("VELTRANE_SHELL_TRACE");
    // Unset, empty and "0" leave tracing off; other values, such as "1", turn it on.
    trace_ = trace && *trace && std::string(trace) != "0";
}

// Prepares what must exist before the loop starts. Success does not mean that there is a window
// yet: until the idle callback at the end has run, window() returns null.
platform::Result<void> App::build() {
    // Unlike gtk_init, this returns false when there is no display, so the caller gets a failure
    // and the process goes on.
    if (!gtk_init_check(nullptr, nullptr)) return platform::Failure{"cannot open the display"};
    try {
        queue_ = std::make_unique<CommandQueue>(&App::post_to_main);
    } catch (const std::system_error& e) {
        // A thread that cannot be started throws this error, which is turned into an ordinary
        // failure.
        return platform::Failure{e.what()};
    }
    // The page may post its usage events to the one address it was built with.
    if (auto page = lookup(context_.embedded_files, "/index.html")) {
        // Read before the page is loaded, because serve writes the address into the content
        // security policy it sends.
        usage_events_address_ = usage_events_address(page->bytes);
        if (trace_ && !usage_events_address_.empty())
            log_line(fmt::format("the page names the usage-events address {}", usage_events_address_));
    }
    // Status-item hosts load images from files: the icons go to a folder of their own.
    icon_dir_ = (std::filesystem::path(g_get_user_runtime_dir()) / "veltrane" / "icons").string();

    const StatusItemConfig& declared = context_.config->status_item;
    std::string icon = write_icon("veltrane-status-item", context_.status_item_icon);
    AppIndicator* item = app_indicator_new_with_path(declared.id.c_str(), icon.c_str(),
                                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str());
    if (!item) return platform::Failure{"the declared status item could not be created"};
    // A status item is shown only with a menu; this one's stays empty, so clicking does nothing.
    app_indicator_set_menu(item, GTK_MENU(gtk_menu_new()));
    app_indicator_set_status(item, APP_INDICATOR_STATUS_ACTIVE);
    status_items_.push_back(item);

    // Runs when the loop first has nothing more urgent to do, so the window is created inside the
    // running loop.
    g_idle_add(&App::on_first_ready, this);
    return {};
}

// The instance is kept by pointer and must live until run_loop has told it to stop answering.
// Requests are taken on the main thread, where the window may be shown directly.
void App::answer_later_starts(SingleInstance& instance) {
    instance_ = &instance;
    instance_watch_ = g_unix_fd_add(
        instance.listen_fd(), G_IO_IN,
        [](gint, GIOCondition, gpointer data) -> gboolean {
            auto* app = static_cast<App*>(data);
            if (app->instance_->take_requests([app] { return app->show_for_later_start(); }) > 0 && app->trace_)
                log_line("a later start asked for the window");
            // Keeps the watch in place for the next start.
            return G_SOURCE_CONTINUE;
        },
        this);
}

bool App::show_for_later_start() {
    // A window on its way out is not shown again: the later start waits for this copy to end.
    if (ending_ || !window(context_.config->window.label)) return false;
    // Takes the same path as the "show" entry of the status menu, so both bring the window back in
    // the same way.
    on_menu_event(*this, "show");
    return true;
}

// Returns only after the loop has ended and the queue has been shut down. The order matters: later
// starts are turned away first, then the window is hidden, and only then comes the wait that may
// be long.
int App::run_loop() {
    gtk_main();
    // The window will not come back: later starts wait for this process to end, not for an
    // answer (a move may still take minutes).
    if (instance_watch_) g_source_remove(instance_watch_);
    // Cleared so that the source id, which is no longer valid, cannot be removed twice.
    instance_watch_ = 0;
    if (instance_) instance_->stop_answering();
    // The window goes at once; only a command that changes files is waited for.
    if (window_) {
        gtk_widget_hide(window_);
        // The loop no longer runs to send the hide request, so without this the window could stay
        // on the screen during the wait below.
        gdk_display_flush(gdk_display_get_default());
    }
    // A false result from shutdown means that a command was still running when the wait was given
    // up.
    if (queue_) left_running_ = !queue_->shutdown();
    if (trace_) log_line(left_running_ ? "ended, a read-only command left unfinished" : "ended");
    return exit_code_;
}

// May be called from any thread. The task is moved to the heap and belongs to the source, whose
// destroy function deletes it whether or not it has run.
void App::post_to_main(std::function<void()> task) {
    // An idle source of its own, never g_main_context_invoke: once the loop has ended, that
    // would run the task on the worker itself. Sources of one priority run in the order added.
    GSource* source = g_idle_source_new();
    // Idle sources normally rank below redrawing; at default priority a busy window does not hold
    // back replies and progress.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    // A null context is the default one, which gtk_main runs; attaching also wakes the loop if it
    // is asleep.
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

// Returns the name without folder or ending, which is how a status-item host looks an icon up in
// icon_dir_. If the folder or the file cannot be written the same name is returned, so the start
// does not fail over an icon.
std::string App::write_icon(const std::string& name, std::string_view png) {
    if (g_mkdir_with_parents(icon_dir_.c_str(), 0700) != 0) return name;
    const std::string path = (std::filesystem::path(icon_dir_) / (name + ".png")).string();
    g_file_set_contents(path.c_str(), png.data(), static_cast<gssize>(png.size()), nullptr);
    return name;
}

// Runs once. The window comes first, then the status menu, and the ready hook last, so the hook
// finds both in place.
gboolean App::on_first_ready(gpointer self_ptr) {
    auto* self = static_cast<App*>(self_ptr);
    self->create_window();
    if (auto set_up = self->setup(); !set_up.ok()) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", set_up.error().c_str());
        // Ends the process from inside the callback; run_loop does not get to its own shutdown
        // steps.
        std::exit(101);
    }
    if (self->on_ready_) self->on_ready_(*self);
    return G_SOURCE_REMOVE;
}

// Builds the web context, the page bridge, the view and the window in that order, and loads the
// page last, when the scheme, the script and the signal handlers are all in place.
void App::create_window() {
    const WindowConfig& config = context_.config->window;

    // Local storage outlives the process: a website-data folder under the user's data folder.
    WebKitWebsiteDataManager* data = nullptr;
    if (auto dir = platform::data_dir()) {
        auto base = *dir / context_.config->identity.identifier / "webview";
        data = webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(), "base-cache-directory",
                                               (base / "cache").c_str(), nullptr);
    } else {
        // With no data folder the page still works, but what it stores is gone when the process
        // ends.
        data = webkit_website_data_manager_new_ephemeral();
    }
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(web_context, std::string(kScheme).c_str(), &App::on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // Without this WebKit would not treat the pages as a secure context and would withhold the
    // features it keeps for those.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Injected before the page's own scripts run, and only into the top frame.
    WebKitUserScript* opener = webkit_user_script_new(kOpenerScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, opener);
    webkit_user_script_unref(opener);
    // Connected before the handler is registered, so that no message can arrive while nobody
    // listens.
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                     G_CALLBACK(&App::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, trace_);

    // The context and the content manager can be set only while the view is being constructed, so
    // they are passed here and not through setters.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                         content, "settings", settings, nullptr));
    // The view holds its own references, so ours are let go.
    g_object_unref(web_context);
    g_object_unref(content);
    g_object_unref(settings);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&App::on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&App::on_load_changed), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&App::on_context_menu), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&App::on_web_process_terminated), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_role(window, config.label.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    // GTK reads only the fields named by the flags, so the zeros in the rest of the structure set
    // no limits.
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (GdkPixbuf* icon = pixbuf_from_png(context_.window_icon)) {
        gtk_window_set_icon(window, icon);
        g_object_unref(icon);
    }
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The notice takes its own height above the page and none while hidden; the page gets all the
    // space that is left.
    gtk_box_pack_start(GTK_BOX(column), create_notice(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), column);
    g_signal_connect(window_, "destroy", G_CALLBACK(&App::on_destroy), this);
    // Wraps the bare window pointer, so on_destroy has to drop it together with the window.
    window_control_.emplace(window);

    // The number carries no meaning: a new object stands for each page, and queued commands carry
    // it so that replies to an earlier page can be dropped.
    page_ = std::make_shared<const int>(0);
    load_start_page();
    gtk_widget_show_all(window_);
    gtk_window_present(window);
}

GtkWidget* App::create_notice() {
    notice_ = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(notice_), GTK_MESSAGE_WARNING);
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(notice_), TRUE);
    notice_text_ = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(notice_text_), TRUE);
    gtk_label_set_xalign(GTK_LABEL(notice_text_), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(notice_))), notice_text_);
    // Shown by hand, because gtk_widget_show_all passes over the notice and with it everything
    // inside.
    gtk_widget_show(notice_text_);
    notice_reload_ = gtk_info_bar_add_button(GTK_INFO_BAR(notice_), "Reload", kReloadResponse);
    g_signal_connect(notice_, "response", G_CALLBACK(&App::on_notice_response), this);
    // Shown only when there is something to say.
    gtk_widget_set_no_show_all(notice_, TRUE);
    return notice_;
}

// Needs the window to exist. With offer_reload false the Reload button is hidden, since the page
// is already being loaded again.
void App::show_notice(const std::string& text, bool offer_reload) {
    gtk_label_set_text(GTK_LABEL(notice_text_), text.c_str());
    gtk_widget_set_visible(notice_reload_, offer_reload);
    gtk_widget_show(notice_);
    // The keyboard goes on where there is something to do: the page, or Reload when there is none.
    gtk_widget_grab_focus(offer_reload ? notice_reload_ : GTK_WIDGET(view_));
}

void App::hide_notice() {
    gtk_widget_hide(notice_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void App::load_start_page() { webkit_web_view_load_uri(view_, own_uri(context_.config->window.start_page).c_str()); }

// Loads the page again after its process has ended, but not twice in quick succession. After a
// reload at 100 s, an end at 120 s brings up only the notice with Reload, while an end at 131 s
// loads the page once more.
void App::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self_ptr) {
    auto* self = static_cast<App*>(self_ptr);
    // The shell never ends the page's process itself; whatever asked for it handles it.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const std::string& product = self->context_.config->identity.product_name;
    const gint64 now = g_get_monotonic_time();
    // Zero means that the page has not been restored so far, so the first end always leads to a
    // reload.
    const bool again = self->page_restored_at_ != 0 && now - self->page_restored_at_ < kRestoreAgainAfterUs;
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "used too much memory" : "crashed";
    if (self->trace_)
        log_line(
            fmt::format("the page's process ended ({}); {}", why,
                        again ? "it ended again soon after, so it is not loaded again" : "loading the page again"));
    if (again) {
        self->show_notice(fmt::format("A problem repeatedly occurred in {}'s window.", product), true);
        return;
    }
    // Set before loading, so that a process which ends during the load itself is also caught as a
    // repeat.
    self->page_restored_at_ = now;
    self->show_notice(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                          ? fmt::format("{}'s window was reloaded because it used too much memory.", product)
                          : fmt::format("{}'s window was reloaded because a problem occurred.", product),
                      false);
    self->load_start_page();
}

void App::on_notice_response(GtkInfoBar*, gint response, gpointer self_ptr) {
    auto* self = static_cast<App*>(self_ptr);
    self->hide_notice();
    // Closing the notice loads nothing; it only hides the bar and gives the keyboard back to the
    // page.
    if (response != kReloadResponse) return;
    // A reload by hand counts as a restore too: if the page ends again within 30 seconds, the
    // notice returns and nothing is loaded by itself.
    self->page_restored_at_ = g_get_monotonic_time();
    self->load_start_page();
}

// Creates the status item that has the working menu. A failure here ends the program, see
// on_first_ready.
platform::Result<void> App::setup() {
    GtkWidget* menu = gtk_menu_new();
    for (const MenuItem& entry : status_menu_items()) {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
        if (!item) return platform::Failure{fmt::format("could not create the menu item {}", entry.id)};
        // The menu item owns this copy of the id and frees it with itself, so it does not depend
        // on how long the entry lives.
        g_object_set_data_full(G_OBJECT(item), "veltrane-id", g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(&App::on_menu_item), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        // Each entry is shown singly, since the window's gtk_widget_show_all does not reach this
        // menu.
        gtk_widget_show(item);
    }
    std::string icon = write_icon("veltrane-window-icon", context_.window_icon);
    // build has already added the declared item, so the list's size is 1 and the id becomes
    // "veltrane-1", apart from the declared one.
    const std::string id = fmt::format("veltrane-{}", status_items_.size());
    AppIndicator* item = app_indicator_new_with_path(id.c_str(), icon.c_str(),
                                                     APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str());
    if (!item) return platform::Failure{"could not create the status item"};
    app_indicator_set_menu(item, GTK_MENU(menu));
    app_indicator_set_status(item, APP_INDICATOR_STATUS_ACTIVE);
    status_items_.push_back(item);
    return {};
}

void App::on_menu_item(GtkMenuItem* item, gpointer self) {
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "veltrane-id"));
    if (id) on_menu_event(*static_cast<App*>(self), id);
}

// Null for another label, before the window is created and after it is destroyed. The pointer
// leads into this object and is good only until on_destroy, so callers should ask again each time.
WindowControl* App::window(std::string_view label) {
    if (label != context_.config->window.label || !window_ || !window_control_) return nullptr;
    return &*window_control_;
}

// True means only that the event was handed on, not that the page listens for it.
bool App::send_event(const std::string& event, const platform::Json& payload) {
    emit(event, payload);
    return true;
}

// May be called from any thread. From the worker the event and its payload are copied into the
// task, so the caller's values may go away before the main thread gets to them.
void App::emit(const std::string& event, const platform::Json& payload) {
    if (std::this_thread::get_id() == main_thread_) return emit_now(event, payload);
    // From the worker (a scan's progress): the page is the window's thread's alone.
    post_to_main([this, event, payload] { emit_now(event, payload); });
}

void App::emit_now(const std::string& event, const platform::Json& payload) {
    if (trace_) log_line(fmt::format("event {} {}", event, platform::dump(payload)));
    // Tasks posted earlier can still run after the window is gone, so the view is checked each
    // time. Without listeners no script is built.
    if (!view_ || !events_.has_listeners(event)) return;
    const std::string script = event_script(event, payload);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// Sets the result before the loop is told to stop, because run_loop returns it. From here on later
// starts are no longer shown the window.
void App::exit(int code) {
    exit_code_ = code;
    ending_ = true;
    // With no loop running there is nothing to quit, and GTK would complain about the call.
    if (gtk_main_level() > 0) gtk_main_quit();
}

// GTK has taken the window and everything in it apart, so every pointer to them is cleared here;
// the null checks elsewhere rely on that.
void App::on_destroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<App*>(self_ptr);
    self->window_ = nullptr;
    self->view_ = nullptr;
    self->notice_ = self->notice_text_ = self->notice_reload_ = nullptr;
    // Without a current page, replies still on their way have nobody to go to.
    self->page_.reset();
    self->window_control_.reset();
    // The last window is gone: the program ends normally.
    self->exit(0);
}

int App::commands_seen(const std::string& name) const {
    auto it = commands_seen_.find(name);
    // Looked up with find, because the index operator would add an entry for a name that was never
    // seen.
    return it == commands_seen_.end() ? 0 : it->second;
}

int App::commands_seen_total() const {
    int total = 0;
    for (const auto& [name, count] : commands_seen_) total += count;
    return total;
}

void App::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) { static_cast<App*>(self)->serve(request); }

// Answers one request for the shell's own scheme: a POST is a command and GET or HEAD asks for an
// embedded file. Addresses outside the scheme and other methods fail as loads.
void App::serve(WebKitURISchemeRequest* request) {
    const char* method_text = webkit_uri_scheme_request_get_http_method(request);
    // A missing method is taken as GET.
    const std::string method = method_text ? method_text : "GET";
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path_text = webkit_uri_scheme_request_get_path(request);
    const std::string path = path_text ? path_text : "";
    if (!uri || !is_own_uri(uri)) return refuse(request, "unknown address");

    if (method == "POST") {
        auto name = command_name(path);
        if (!name) return refuse(request, "not a command");
        return answer_command(request, *name);
    }
    if (method != "GET" && method != "HEAD") return refuse(request, "method not allowed");

    auto asset = lookup(context_.embedded_files, path);
    if (!asset) {
        if (trace_) log_line(fmt::format("no file for {}", path));
        return refuse(request, "not found");
    }
    if (trace_)
        log_line(fmt::format("served {} from the embedded table as {} ({}, {} bytes)", path, asset->key,
                             asset->content_type, asset->bytes.size()));
    // Each file carries the content security policy, built with the usage-events address found in
    // build. With no-cache a stored copy has to be checked again before it is used.
    respond(
        request, 200, asset->content_type, asset->bytes,
        {{"Content-Security-Policy", content_security_policy(usage_events_address_)}, {"Cache-Control", "no-cache"}});
}

// True only when the request comes from our own view, that view is showing one of our pages, and
// an Origin header, if there is one, names our origin. A request without that header is judged by
// the first two alone.
bool App::request_from_own_page(WebKitURISchemeRequest* request) const {
    if (!view_ || webkit_uri_scheme_request_get_web_view(request) != view_) return false;
    const char* page = webkit_web_view_get_uri(view_);
    if (!page || !is_own_uri(page)) return false;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        const char* origin = soup_message_headers_get_one(headers, "Origin");
        if (origin && std::string_view(origin) != kOrigin) return false;
    }
    return true;
}

// Runs on the main thread for the shell's own requests and on the worker for queued commands, so
// what it uses must suit both.
lib::Reply App::handle(const std::string& name, lib::RequestArgs args) {
    lib::Request request;
    request.name = name;
    request.args = std::move(args);
    request.app = this;
    lib::Reply reply;
    try {
        reply = dispatch(components_, request);
    } catch (const std::exception& e) {
        // A fault in a body answers the page instead of ending the program.
        reply = lib::Reply::error(e.what());
    }
    if (trace_) log_line(fmt::format("command {} -> {}", name, reply.ok ? "ok" : "error"));
    return reply;
}

// The meeting point of both routes, called on the main thread. deliver is called before this
// returns for the shell's own requests and later, from the queue, for the others, so it must own
// whatever it needs.
void App::take_request(const std::string& name, lib::RequestArgs args, std::function<void(lib::Reply&&)> deliver) {
    // Counts every accepted request, the shell's own included, before it is known how it ends.
    ++commands_seen_[name];
    // The shell's own requests (events, opener, updater) touch only the window's state and
    // answer at once, also while a command runs.
    if (is_shell_request(name)) return deliver(handle(name, std::move(args)));
    CommandQueue::Job job;
    job.name = name;
    // Decides what run_loop waits for at the end: a command that changes files is finished, while
    // a read-only one may be left.
    job.finish_before_exit = lib::changes_files(name);
    // The arguments are moved out when the job runs, so it can run only once; that is also why the
    // lambda is mutable.
    job.run = [this, name, args = std::move(args)]() mutable {
        if (trace_) log_line(fmt::format("command {} started", name));
        if (command_start_hook_) command_start_hook_(name);
        return handle(name, std::move(args));
    };
    job.deliver = [this, name, deliver = std::move(deliver)](lib::Reply&& reply) {
        deliver(std::move(reply));
        if (trace_) log_line(fmt::format("command {} answered", name));
    };
    // The page at the time of asking, not at the time of the reply: a page loaded in between must
    // not receive this answer.
    job.page = page_;
    if (trace_) log_line(fmt::format("command {} queued", name));
    queue_->submit(std::move(job));
}

void App::answer_command(WebKitURISchemeRequest* request, const std::string& name) {
    // A command's answer holds for one moment only, so it must not be served from a cache later.
    const std::vector<std::pair<std::string, std::string>> headers = {{"Cache-Control", "no-store"}};
    if (!request_from_own_page(request)) {
        if (trace_) log_line(fmt::format("refused command {} from a foreign page", name));
        // Unlike refuse, this gives the page a status and a JSON text that it can read.
        return respond(request, 403, "application/json",
                       lib::Reply::error("commands are accepted only from the application's own pages").json, headers);
    }
    // Held until the reply comes back, and let go on this thread whatever happens.
    std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), g_object_unref);
    // The body is read here, before queuing, because the worker must not touch the request; only
    // the parsed arguments go along.
    take_request(name, parse_args(read_body(request)), [held, headers](lib::Reply&& reply) {
        // A failed command still carries its JSON, and the status alone tells the page which kind
        // it is.
        respond(held.get(), reply.ok ? 200 : 400, "application/json", reply.json, headers);
    });
}

// The second route for commands. The request goes through the same take_request as a POST, but the
// answer is a script value with "ok" and either "json" or "value". TRUE tells WebKit that the
// reply is taken care of, even when it comes later.
gboolean App::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self_ptr) {
    auto* self = static_cast<App*>(self_ptr);
    // The reply and the value's context are held until the answer comes back, and let go
    // on this thread whatever happens.
    std::shared_ptr<WebKitScriptMessageReply> held(webkit_script_message_reply_ref(reply),
                                                   webkit_script_message_reply_unref);
    std::shared_ptr<JSCContext> context(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), g_object_unref);
    // Copied into the delivery function, so the reply and the context live as long as an answer is
    // still due.
    auto answer = [held, context](const std::string& json) {
        JSCValue* result = jsc_value_new_from_json(context.get(), json.c_str());
        webkit_script_message_reply_return_value(held.get(), result);
        g_object_unref(result);
    };
    const char* page = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
    if (!page || !is_own_uri(page)) {
        answer(
            platform::dump({{"ok", false}, {"value", "commands are accepted only from the application's own pages"}}));
        return TRUE;
    }
    // The text is allocated for us and must be freed; when there is none, the JSON text "null" is
    // read in its place.
    char* text = jsc_value_to_json(value, 0);
    auto message = read_message(text ? text : "null");
    g_free(text);
    if (!message.ok()) {
        answer(platform::dump({{"ok", false}, {"value", message.error()}}));
        return TRUE;
    }
    auto& request = message.value();
    self->take_request(request.name, std::move(request.args), [answer](lib::Reply&& result) {
        // The reply goes as its JSON text, which the page reads itself: made into a script value
        // here, a vault id past 2^53 would lose its exact value.
        answer(platform::dump({{"ok", result.ok}, {"json", std::move(result.json)}}));
    });
    return TRUE;
}

// Decides where the page may go. TRUE means that the decision has been made here, FALSE leaves it
// to WebKit.
gboolean App::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer self_ptr) {
    auto* self = static_cast<App*>(self_ptr);
    // Decisions about responses are not navigations and keep WebKit's own handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri_text = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = uri_text ? uri_text : "";
    // Only a plain navigation passes: a request to open one of our own pages in a new window is
    // refused below like the others.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_uri(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // The window shows nothing but our own pages and opens no other window. A link the
    // user followed to a web, mail or telephone address goes to the desktop instead.
    const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                         webkit_navigation_action_is_user_gesture(action);
    // A clicked mail link goes to the desktop, while a script that sends the page to a web address
    // gets nothing. The navigation inside the window is refused in both cases.
    if (clicked && is_openable_url(uri)) open_url(uri);
    if (self->trace_) log_line(fmt::format("refused navigation to {}", uri));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void App::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
    auto* self = static_cast<App*>(self_ptr);
    // A new page registers its own listeners, and replies to the one before it are dropped.
    if (event == WEBKIT_LOAD_STARTED) {
        // Cleared when the load starts and not when it ends, because the new page may register its
        // listeners while it is still loading.
        self->events_.clear();
        self->page_ = std::make_shared<const int>(0);
    }
    if (self->trace_ && event == WEBKIT_LOAD_FINISHED) log_line("page loaded");
}

gboolean App::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                              gpointer self_ptr) {
    auto* self = static_cast<App*>(self_ptr);
    // An application's menu, not a browser's; with nothing left, no menu at all.
    const bool shown = trim_context_menu(menu);
    ++self->context_menus_;
    // Described after trimming, so the text names what the user can really see.
    self->last_context_menu_ = describe_context_menu(menu);
    if (self->trace_) log_line("context menu: " + self->last_context_menu_);
    // For this signal TRUE suppresses the menu, hence the reversal.
    return shown ? FALSE : TRUE;
}

}  // namespace shell
