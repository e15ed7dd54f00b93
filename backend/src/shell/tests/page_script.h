#pragma once
// For the programs that drive the real window (the self-test, the pause benchmark): a script
// run in the page, its answer handed over as text.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <utility>

namespace shell::testing {

// Runs `script` in `view`'s page; `done` gets the answer as text on the window's thread
// (empty when the script threw or answered nothing).
inline void evaluate_in_page(WebKitWebView* view, const std::string& script, std::function<void(std::string)> done) {
    auto* callback = new std::function<void(std::string)>(std::move(done));
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* fn = static_cast<std::function<void(std::string)>*>(data);
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            std::string text;
            if (value) {
                char* t = jsc_value_to_string(value);
                text = t ? t : "";
                g_free(t);
                g_object_unref(value);
            }
            (*fn)(text);
            delete fn;
        },
        callback);
}

}  // namespace shell::testing
