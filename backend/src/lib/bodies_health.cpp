// Command bodies of the health monitor and history. Each derivation gets the system clock.
#include "forecast/history.h"
#include "healthlog/alerts.h"
#include "healthlog/digest.h"
#include "healthlog/insights.h"
#include "healthlog/store.h"
#include "healthlog/timeline.h"
#include "healthlog/what_changed.h"
#include "lib/commands.h"
#include "platform/clock.h"

namespace lib {

// Each now() sits inside a lambda, so the clock is read when the command runs, not when its name
// is looked up. Routines that can fail go through reply_from; the others hand back a plain value
// that is wrapped as a success.
std::optional<Body> health_body(std::string_view name) {
    using platform::now;
    if (name == "record_health_snapshot")
        return Body([](const Args& a) {
            // Filled by position: the timestamp first, then arguments 0 to 7 in field order.
            // Neighbours such as 0 and 1, or 2 and 3, share a type, so swapping them would still
            // compile and store wrong figures.
            healthlog::HealthSnapshot s{platform::unix_seconds(now()),
                                        a.number(0),
                                        a.number(1),
                                        a.u64(2),
                                        a.u64(3),
                                        a.opt_number(4),
                                        a.text(5),
                                        a.number(6),
                                        a.text(7)};
            return reply_from(healthlog::record_health_snapshot(std::move(s), now()));
        });
    if (name == "get_health_timeline")
        return Body([](const Args& a) { return reply_from(healthlog::get_health_timeline(a.u64(0), now())); });
    if (name == "get_weekly_digest")
        return Body([](const Args&) { return reply_from(healthlog::generate_weekly_digest(now())); });
    if (name == "what_changed_since_yesterday")
        return Body([](const Args&) { return Reply::success(Json(healthlog::what_changed_since_yesterday(now()))); });
    if (name == "get_proactive_alerts")
        return Body([](const Args&) { return Reply::success(Json(healthlog::detect_proactive_alerts(now()))); });
    if (name == "get_predictive_insights")
        return Body([](const Args&) { return Reply::success(Json(healthlog::get_predictive_insights(now()))); });
    // Used, free and total bytes, in that order; all three are u64, so the compiler would not
    // notice a mix-up.
    if (name == "record_storage_snapshot")
        return Body(
            [](const Args& a) { return reply_from(forecast::record_snapshot(a.u64(0), a.u64(1), a.u64(2), now())); });
    // The bytes freed are read as 64 bits, the item count as 32.
    if (name == "record_clean_action")
        return Body([](const Args& a) { return reply_from(forecast::record_clean(a.u64(0), a.u32(1), now())); });
    if (name == "get_storage_forecast")
        return Body([](const Args&) { return Reply::success(Json(forecast::get_forecast())); });
    return std::nullopt;
}

}  // namespace lib
