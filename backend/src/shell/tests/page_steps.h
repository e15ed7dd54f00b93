#pragma once
// For the programs that drive the real window step by step (the self-test's modes, the
// window benchmarks): a step on the window's main loop every 20 ms, a page script whose
// answer the next step waits for, the onboarding of a fresh home passed, and a sidebar
// button pressed.
#include <glib.h>

#include <functional>
#include <string>
#include <utility>

#include "platform/json.h"
#include "shell/app.h"
#include "shell/tests/page_script.h"

namespace shell::testing {

// Calls steps->tick() on the main loop every 20 ms until it returns false.
template <class Steps>
void tick_every_20ms(Steps* steps) {
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            return static_cast<Steps*>(data)->tick() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        steps);
}

// Runs a script in the page; `busy` until its answer has come to `done`, so that a step waits
// for it.
struct PageScripts {
    App& app;
    bool busy = false;

    void evaluate(const std::string& script, std::function<void(std::string)> done) {
        busy = true;
        evaluate_in_page(app.web_view(), script, [this, done = std::move(done)](std::string answer) {
            busy = false;
            done(std::move(answer));
        });
    }
};

// "yes" once the page is past the onboarding; on a fresh home it marks the onboarding as
// seen and starts the page again ("reloaded").
inline constexpr const char* kOnboardedScript =
    "(function(){if(localStorage.getItem('veltrane-onboarded')==='true')return 'yes';"
    "localStorage.setItem('veltrane-onboarded','true');location.reload();return 'reloaded';})()";

// Presses the sidebar button labelled `label`: "pressed", "no button" or "button disabled".
inline std::string press_sidebar_script(const std::string& label) {
    return "(function(){var b=Array.prototype.find.call(document.querySelectorAll('.sidebar-nav .nav-btn'),"
           "function(x){var s=x.querySelector('span');return s&&s.textContent===" +
           platform::dump(platform::Json(label)) +
           ";});if(!b)return 'no button';if(b.disabled)return 'button disabled';b.click();return 'pressed';})()";
}

}  // namespace shell::testing
