/*
 * Builds insights in a fixed order: a storage forecast from the loss of free space, the app most
 * often seen with heavy CPU, and a tip about many login items. get_predictive_insights runs the
 * first two over one database connection and takes the login items from a system command instead.
 * Each step appends its insight only when its threshold is passed, so an empty list is a normal
 * result.
 */
#include "platform/json.h"
#include "healthlog/insights.h"

#include "platform/process.h"
#include "platform/text.h"

namespace healthlog {

namespace {

constexpr std::uint64_t kWeekSeconds = 604800;
constexpr std::uint64_t kTwoDaysSeconds = 172800;
constexpr std::uint64_t kWeeksShown = 12;
// This limit and the next are exclusive: four readings or six login items are the fewest that
// count.
constexpr std::uint32_t kPatternCountAbove = 3;
constexpr std::size_t kLoginItemsAbove = 5;

// Takes the drop from the oldest usable reading in the window to the newest one as the loss of one
// week, and divides the remaining space by it. With 100 GB then and 80 GB now, the loss is 20 GB
// and the forecast is 4 weeks.
std::optional<PredictiveInsight> storage_prediction(platform::sql::Database& db, std::uint64_t week_start) {
    const std::uint64_t a =
        first_count(
            db,
            "SELECT disk_free_bytes FROM health_snapshots WHERE timestamp >= ?1 AND disk_free_bytes > 0 ORDER BY "
            "timestamp ASC LIMIT 1",
            week_start)
            .value_or(0);
    const std::uint64_t b =
        first_count(
            db,
            "SELECT disk_free_bytes FROM health_snapshots WHERE disk_free_bytes > 0 ORDER BY timestamp DESC LIMIT 1",
            std::nullopt)
            .value_or(0);
    // A missing reading counts as 0 and ends here, as does free space that stayed level or grew.
    // The test also keeps loss above zero for the division below.
    if (b == 0 || a <= b) return std::nullopt;
    const std::uint64_t loss = a - b;
    // Whole-number division rounds down, so 30 GB left at 20 GB a week gives 1, and less space
    // than one week's loss gives 0.
    const std::uint64_t weeks = b / loss;
    // A forecast of twelve weeks or more is not shown. Below that, 0 to 3 weeks get confidence 85
    // and 4 to 11 weeks get 65.
    if (weeks >= kWeeksShown) return std::nullopt;
    return PredictiveInsight{"storage_prediction", "\U0001F4C9",
                             "Storage may get tight in ~" + std::to_string(weeks) + " weeks",
                             "You're using about " + platform::fixed(static_cast<double>(loss) / 1073741824.0, 1) +
                                 " GB more each week. At this rate, free space will get critically low.",
                             static_cast<std::uint8_t>(weeks < 4 ? 85 : 65)};
}

PredictiveInsight pattern(const std::string& top_process) {
    const std::string app = platform::quoted_name(top_process);
    return {"pattern", "\U0001F504", app + " regularly uses heavy CPU",
            app +
                " has been a top CPU consumer multiple times in the last 48 hours. This is normal if you use it "
                "actively, but check if it's running in the background.",
            72};
}

}  // namespace

void to_json(platform::Json& j, const PredictiveInsight& i) {
    j = platform::Json::object();
    j["insight_type"] = i.insight_type;
    j["icon"] = i.icon;
    j["title"] = i.title;
    j["detail"] = i.detail;
    j["confidence"] = i.confidence;
}

std::vector<std::string> parse_login_items(const std::string& output) {
    std::vector<std::string> names;
    std::string_view rest = platform::trim_unicode(output);
    while (!rest.empty()) {
        auto cut = rest.find(", ");
        std::string_view piece = rest.substr(0, cut);
        if (!piece.empty()) names.emplace_back(piece);
        // Without another separator the piece was the whole remainder, so the loop must end before
        // cut is used as a length. For "a, , b" the pieces are "a", an empty one that is dropped,
        // and "b".
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 2);
    }
    return names;
}

std::vector<PredictiveInsight> get_predictive_insights(platform::TimePoint now) {
    std::vector<PredictiveInsight> out;
    auto conn = get_conn();
    if (!conn.ok()) return out;
    auto& db = conn.value();

    if (auto storage = storage_prediction(db, window_start(now, kWeekSeconds))) out.push_back(std::move(*storage));

    // The highest count comes first, so the front of heavy is the most frequent name that could be
    // read. The CPU limit applies to each stored reading, not to an average.
    auto prepared = db.prepare(
        "SELECT top_process, COUNT(*) as cnt FROM health_snapshots WHERE timestamp >= ?1 AND top_process_cpu > 50 "
        "GROUP BY top_process ORDER BY cnt DESC LIMIT 3");
    auto* st = std::get_if<platform::sql::Statement>(&prepared);
    if (!st) return out;
    st->bind_u64(1, window_start(now, kTwoDaysSeconds));
    if (!st->bind_error()) {
        std::vector<std::string> heavy;
        for (;;) {
            auto stepped = st->step();
            if (!std::holds_alternative<bool>(stepped) || !std::get<bool>(stepped)) break;
            auto name = st->utf8_text(0);
            auto count = st->count(1);
            // An unreadable row is passed over, and the next one can then become the front.
            if (!name || !count || *count > UINT32_MAX) continue;
            if (*count > kPatternCountAbove) heavy.push_back(std::move(*name));
        }
        // Only the first kept name counts: the system's own kernel_task hides the rest.
        if (!heavy.empty() && !heavy.front().empty() && heavy.front() != "kernel_task")
            out.push_back(pattern(heavy.front()));
    }

    auto login =
        platform::run("osascript", {"-e", "tell application \"System Events\" to get the name of every login item"});
    if (login.started) {
        auto names = parse_login_items(login.output);
        // The title's number and the listed names come from the same parsed list, so they agree.
        if (names.size() > kLoginItemsAbove) {
            out.push_back({"startup_tip", "\U0001F680", std::to_string(names.size()) + " apps launch at startup",
                           "Every app that launches at login slows down your boot time. Consider removing ones you "
                           "don't need immediately: " +
                               platform::join(names, ", "),
                           80});
        }
    }
    return out;
}

}  // namespace healthlog
