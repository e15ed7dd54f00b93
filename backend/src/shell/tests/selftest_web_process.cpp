// VELTRANE_SHELL_SELFTEST=web-process: the window's web process ends under it, as an
// out-of-memory kill ends it. Once the page has started, reports "ready for the web process
// to end: PIDS" (the window's web processes) and waits while the test ends them; reports
// whether the page came back by itself, what the window said and where the keyboard focus
// is, with a picture (reloaded.png). Then does the same a second time at once: a page that
// keeps failing is not loaded again and again; the window says so and offers "Reload" (picture
// stopped-again.png), which the test activates, and reports whether the page came back.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/tests/selftest.h"
#include "shell/tests/web_process.h"

namespace shell::selftest {

namespace {

// What the window shows besides the page: the texts of its visible labels and buttons.
void collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
    if (!gtk_widget_is_visible(widget)) return;
    if (GTK_IS_LABEL(widget) || GTK_IS_BUTTON(widget)) out.push_back(widget);
    if (GTK_IS_CONTAINER(widget) && !GTK_IS_BUTTON(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) { collect(child, *static_cast<std::vector<GtkWidget*>*>(data)); },
            &out);
}

std::vector<GtkWidget*> visible_texts(GtkWidget* window) {
    std::vector<GtkWidget*> found;
    collect(window, found);
    return found;
}

std::string describe(GtkWidget* window) {
    std::string text;
    for (GtkWidget* w : visible_texts(window)) {
        const char* t = GTK_IS_LABEL(w) ? gtk_label_get_text(GTK_LABEL(w)) : gtk_button_get_label(GTK_BUTTON(w));
        if (!t || !*t) continue;
        if (!text.empty()) text += " | ";
        text += GTK_IS_BUTTON(w) ? std::string("[") + t + "]" : std::string(t);
    }
    return text.empty() ? "nothing" : text;
}

GtkWidget* button_labelled(GtkWidget* window, const std::string& label) {
    for (GtkWidget* w : visible_texts(window)) {
        const char* t = GTK_IS_BUTTON(w) ? gtk_button_get_label(GTK_BUTTON(w)) : nullptr;
        if (t && label == t) return w;
    }
    return nullptr;
}

std::string pids_text(const std::vector<long>& pids) {
    std::string text;
    for (long pid : pids) text += (text.empty() ? "" : " ") + std::to_string(pid);
    return text;
}

struct WebProcessTest : ModeSteps {
    using ModeSteps::ModeSteps;

    enum class Step {
        Start,
        AskToEnd,
        WaitForEnd,
        WaitForPage,
        SeePage,
        AskToEndAgain,
        WaitForSecondEnd,
        Stopped,
        PressReload,
        WaitForReload,
        SeeReload,
        Done,
    };
    Step step = Step::Start;
    std::vector<long> ended = {};
    int loads_started = 0, loads_finished = 0;
    int started_before = 0, finished_before = 0, commands_before = 0;
    std::string shots = shots_dir();

    GtkWidget* window() const { return gtk_widget_get_toplevel(GTK_WIDGET(app.web_view())); }

    std::string focus() const {
        GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(window()));
        if (!focused) return "none";
        if (focused == GTK_WIDGET(app.web_view())) return "the page";
        // A button's ring is drawn only while the window shows where the focus is.
        if (GTK_IS_BUTTON(focused) && gtk_button_get_label(GTK_BUTTON(focused)))
            return std::string("the button ") + gtk_button_get_label(GTK_BUTTON(focused)) +
                   (gtk_window_get_focus_visible(GTK_WINDOW(window())) ? " with its ring" : " without a ring");
        return G_OBJECT_TYPE_NAME(focused);
    }

    // What the window shows besides the page and where the keyboard focus is (each line
    // begun with `lead`), and a picture when one is named.
    void report_window(const std::string& lead, const std::string& picture = "") {
        report(lead + "the window says: " + describe(window()));
        report(lead + "the keyboard focus is on " + focus());
        if (!picture.empty() && !shots.empty() && !save_window(GTK_WIDGET(app.web_view()), shots + "/" + picture))
            report("the picture " + picture + " failed");
    }

    // Marks the loads so far; the process of the page is then ended by the test.
    void ask_to_end(const std::string& what) {
        ended = testing::web_processes();
        started_before = loads_started;
        finished_before = loads_finished;
        report(what + pids_text(ended));
        give(20);
    }

    // True once every web process that was asked to end has gone.
    bool all_ended() const {
        for (long pid : ended) {
            testing::ProcStat st;
            if (testing::read_stat(pid, st) && testing::is_web_process(st)) return false;
        }
        return true;
    }

    // The page is back once a load has finished since and its bridge has sent a command.
    bool page_back() const { return loads_finished > finished_before && app.commands_seen_total() > commands_before; }

    bool next() override {
        switch (step) {
            case Step::Start:
                if (page_started()) step = Step::AskToEnd;
                return true;
            case Step::AskToEnd:
                ask_to_end("ready for the web process to end: ");
                step = Step::WaitForEnd;
                return true;
            case Step::WaitForEnd:
                if (!awaited(all_ended(), "the web process was not ended")) return true;
                commands_before = app.commands_seen_total();
                give(30);
                step = Step::WaitForPage;
                return true;
            case Step::WaitForPage:
                if (!awaited(page_back(), "after its process ended the page did not come back (loads started " +
                                              std::to_string(loads_started - started_before) +
                                              "); the window shows: " + describe(window())))
                    return true;
                wait(1.5);  // the page draws its first frames
                step = Step::SeePage;
                return true;
            case Step::SeePage:
                evaluate("document.querySelector('.sidebar-nav')?'shown':'missing'", [this](const std::string& answer) {
                    report("after its process ended the page came back: " + answer);
                    report_window("", "reloaded.png");
                    step = Step::AskToEndAgain;
                });
                return true;
            case Step::AskToEndAgain:
                if (!app.running_command().empty()) return true;
                ask_to_end("ready for the web process to end again: ");
                step = Step::WaitForSecondEnd;
                return true;
            case Step::WaitForSecondEnd:
                if (!awaited(all_ended(), "the web process was not ended again")) return true;
                wait(2);  // time in which a page would be loaded again
                step = Step::Stopped;
                return true;
            case Step::Stopped:
                report("after a second end at once, loads started: " + std::to_string(loads_started - started_before));
                report_window("", "stopped-again.png");
                step = Step::PressReload;
                return true;
            case Step::PressReload: {
                GtkWidget* reload = button_labelled(window(), "Reload");
                if (!reload) {
                    report("no Reload button");
                    step = Step::Done;
                    return true;
                }
                finished_before = loads_finished;
                commands_before = app.commands_seen_total();
                gtk_widget_activate(reload);
                give(30);
                step = Step::WaitForReload;
                return true;
            }
            case Step::WaitForReload:
                if (awaited(page_back(), "Reload did not bring the page back")) step = Step::SeeReload;
                return true;
            case Step::SeeReload:
                evaluate("document.querySelector('.sidebar-nav')?'shown':'missing'", [this](const std::string& answer) {
                    report("Reload brought the page back: " + answer);
                    report_window("then ");
                    step = Step::Done;
                });
                return true;
            case Step::Done: return finish();
        }
        return false;
    }
};

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* test = static_cast<WebProcessTest*>(data);
    if (event == WEBKIT_LOAD_STARTED) ++test->loads_started;
    if (event == WEBKIT_LOAD_FINISHED) ++test->loads_finished;
}

}  // namespace

void start_web_process_test(App& app) {
    auto* test = new WebProcessTest(app);
    g_signal_connect(app.web_view(), "load-changed", G_CALLBACK(&on_load), test);
    testing::tick_every_20ms(test);
}

}  // namespace shell::selftest
