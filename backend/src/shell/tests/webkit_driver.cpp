// Test tool: a page in the system web view (WebKitGTK, the engine of the application's
// window) driven with real input events, for browser tests of what only this engine does.
// Opens URL in a window of WIDTH × HEIGHT and answers one command per line on standard input
// with one line on standard output:
//   eval SCRIPT   "= " and the script's answer as text
//   click X Y     a press and release of the first mouse button at page point X, Y; "ok"
//   key NAME      a press and release of the key named NAME (GDK key names: Tab, Return,
//                 Escape, Down, ...); "ok"
//   quit          ends the program
// "ready" is printed each time a page has finished loading.
//   veltrane-webkit-driver URL WIDTH HEIGHT
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/tests/page_script.h"

namespace {

void answer(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

GdkEvent* event_for(WebKitWebView* view, GdkEventType type) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
    GdkEvent* event = gdk_event_new(type);
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    const bool button = type == GDK_BUTTON_PRESS || type == GDK_BUTTON_RELEASE;
    gdk_event_set_device(event, button ? gdk_seat_get_pointer(seat) : gdk_seat_get_keyboard(seat));
    if (button) {
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.button = 1;
    } else {
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
    }
    return event;
}

void click(WebKitWebView* view, double x, double y) {
    gtk_widget_grab_focus(GTK_WIDGET(view));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = event_for(view, type);
        event->button.x = x;
        event->button.y = y;
        gtk_widget_event(GTK_WIDGET(view), event);
        gdk_event_free(event);
    }
}

bool key(WebKitWebView* view, const std::string& name) {
    const guint keyval = gdk_keyval_from_name(name.c_str());
    if (keyval == GDK_KEY_VoidSymbol) return false;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(GTK_WIDGET(view)));
    gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count);
    const guint16 code = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    g_free(keys);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = event_for(view, type);
        event->key.keyval = keyval;
        event->key.hardware_keycode = code;
        gtk_widget_event(GTK_WIDGET(view), event);
        gdk_event_free(event);
    }
    return true;
}

gboolean on_line(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* view = static_cast<WebKitWebView*>(data);
    gchar* raw = nullptr;
    gsize length = 0;
    if (g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    std::string line(raw, length);
    g_free(raw);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const auto space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (command == "eval") {
        shell::testing::evaluate_in_page(view, rest, [](std::string text) { answer("= " + text); });
    } else if (command == "click") {
        char* end = nullptr;
        const double x = std::strtod(rest.c_str(), &end);
        click(view, x, std::strtod(end, nullptr));
        answer("ok");
    } else if (command == "key") {
        answer(key(view, rest) ? "ok" : "unknown key");
    } else if (command == "quit") {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    } else {
        answer("unknown command");
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: veltrane-webkit-driver URL WIDTH HEIGHT\n");
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_FINISHED) answer("ready");
                     }),
                     nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, argv[1]);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_line, view);
    gtk_main();
    return 0;
}
