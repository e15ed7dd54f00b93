// What the advisor knows about one path: its texts, derived once, and the few things it
// looks up on demand (the access age, the Git probe, running applications).
#include <filesystem>

#include "platform/files.h"
#include "platform/text.h"
#include "scanner/advisor.h"
#include "scanner/advisor_tables.h"

namespace scanner::advisor_detail {

// Turns one path into the texts and values that the advisor's rule tables test and quote. The
// constructor derives the lowered path and names once; the rules then ask holds() whether their
// conditions apply, and text() picks the first matching choice and passes its template to fill(),
// which gets each value from value(). Ages and Git state come from the folder walk when it has
// them, otherwise from lookups whose results are cached for later calls.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = s.find(from, i);
        if (j == std::string_view::npos) break;
        out.append(s.substr(i, j - i));
        out.append(to);
        // Resuming after the match keeps inserted text from being scanned again. `from` must not
        // be empty, or the position would not advance.
        i = j + from.size();
    }
    if (i < s.size()) out.append(s.substr(i));
    return out;
}

namespace {

bool contains_any(const std::string& text, const std::vector<std::string_view>& words) {
    for (auto w : words)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

}  // namespace

// Path, category and system state are held by reference and the walk by pointer, so all of them
// must outlive this object.
Facts::Facts(const std::string& path, const std::string& item_category, const SharedSystemState& system_state,
             const DirScanResult* folder_walk)
    : raw_path(path), category(item_category), state(system_state), walk(folder_walk) {
    // The rules match words in the lowered text; the texts quote the name as a reply names it.
    lowered_path = platform::to_lower(platform::lossy_utf8(path));
    item_name = platform::name_text(last_component(path));
    lowered_name = platform::to_lower(platform::lossy_utf8(last_component(path)));
}

// The two walk ages differ only when no age is known: with a limit of 30 days, 0 fails AgeOver and
// 999 passes it.
std::uint64_t Facts::age(Val v) const {
    switch (v) {
        case Val::WalkAge0: return walk && walk->days_since_modified ? *walk->days_since_modified : 0;
        case Val::WalkAge999: return walk && walk->days_since_modified ? *walk->days_since_modified : 999;
        case Val::AccessAge0:
            // A walk read the age before it opened the folder.
            if (!access_)
                access_ =
                    walk && walk->access_age ? *walk->access_age : days_since_access(std::filesystem::path(raw_path));
            // The outer optional records that the lookup was done, the inner one whether it gave
            // an age, so an absent age is not looked up again.
            return access_->value_or(0);
        default: return 0;
    }
}

bool Facts::holds(const Cond& c) const {
    bool r = false;
    switch (c.is) {
        case Is::Always: r = true; break;
        case Is::PathHas: r = contains_any(lowered_path, c.words); break;
        case Is::NameHas: r = contains_any(lowered_name, c.words); break;
        case Is::CategoryIs:
            for (auto w : c.words) r = r || category == w;
            break;
        case Is::AgeOver: r = age(c.value) > c.days; break;
        case Is::AgeAtMost: r = age(c.value) <= c.days; break;
        case Is::XcodeRunning: r = state.get().is_app_running("xcode"); break;
        case Is::AppRunning:
            // The key is built from the lowered name: "com.apple.safari" becomes "apple safari".
            r = state.get().is_app_running(replace_all(replace_all(lowered_name, "com.", ""), ".", " "));
            break;
        case Is::BundleRunning: r = state.get().is_app_running(replace_all(lowered_name, ".app", "")); break;
        case Is::DockerRunning: r = state.get().docker_running; break;
        case Is::DockerContainers: r = state.get().docker_has_containers; break;
        case Is::DockerVolumes: r = state.get().docker_has_volumes; break;
        case Is::DockerBusy: r = state.get().docker_running && state.get().docker_has_containers; break;
        case Is::GitDirty: r = walk && walk->git_dirty; break;
        case Is::GitProject:
            if (walk) {
                r = walk->has_git;
            } else {
                if (!git_project_) {
                    git_project_ = platform::target_exists(std::filesystem::path(raw_path) / ".git");
                }
                r = *git_project_;
            }
            break;
    }
    // Negation flips the finished result, so a negated GitDirty holds when there is no walk.
    return r != c.negated;
}

// Stops at the first condition that fails, so placing a lookup condition last avoids its cost when
// an earlier one already fails.
bool Facts::holds(const When& w) const {
    for (const auto& c : w)
        if (!holds(c)) return false;
    return true;
}

std::string Facts::value(Val v) const {
    switch (v) {
        case Val::ItemName: return item_name;
        case Val::AppName: return extract_app_name(item_name);
        case Val::Category: return category;
        case Val::MusicProduct:
            return lowered_name.find("garageband") != std::string::npos ? "GarageBand" : "Logic Pro";
        case Val::WalkAge0:
        case Val::WalkAge999:
        case Val::AccessAge0: return std::to_string(age(v));
    }
    return {};
}

std::string Facts::fill(const Tx& tx) const {
    // One pass over the template, so a value holding "{}" is never filled again; once the
    // values run out, the rest stands as written.
    const std::string& s = tx.text;
    std::string out;
    out.reserve(s.size() + 32);
    std::size_t arg = 0, i = 0;
    for (; arg < tx.args.size(); ++arg) {
        const std::size_t at = s.find("{}", i);
        // Surplus values are dropped: "{} of {}" given only "A" yields "A of {}", and a template
        // without "{}" ignores its values.
        if (at == std::string::npos) break;
        out.append(s, i, at - i);
        out += value(tx.args[arg]);
        i = at + 2;
    }
    out.append(s, i, std::string::npos);
    return out;
}

// Order decides: a choice with an empty condition holds always, so those after it are never
// reached.
std::string Facts::text(const Text& t) const {
    for (const auto& choice : t)
        if (holds(choice.when)) return fill(choice.tx);
    return {};
}

}  // namespace scanner::advisor_detail
