#pragma once
// The advisor as data. Both stages are ordered tables of rules; a rule's condition and
// each of its variants are conjunctions of a few predicates over the facts of one path,
// and every text is a fixed template whose "{}" receive named values. The tables live in
// advisor_classify_rules.cpp (first stage) and advisor_complete_rules.cpp (second stage);
// the code that walks them is small and shared.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "scanner/dir_scan.h"
#include "scanner/records.h"
#include "scanner/system_state.h"

namespace scanner::advisor_detail {

// The host Cargo downloads crates from (named in two texts).
inline constexpr std::string_view kCargoRegistryHost = "crates.io";

// Values a template or an age test can name.
enum class Val {
    ItemName,  // the last component of the path, in its own case
    AppName,  // extract_app_name of the item name
    Category,  // the category text
    MusicProduct,  // "GarageBand" when the lowered name contains "garageband", else "Logic Pro"
    WalkAge0,  // days_since_modified of the walk result, 0 when absent
    WalkAge999,  // the same, 999 when absent
    AccessAge0,  // days_since_access of the path, 0 when absent
};

enum class Is {
    Always,
    PathHas,  // the lowered path contains one of `words`
    NameHas,  // the lowered name contains one of `words`
    CategoryIs,  // the category equals one of `words` exactly
    AgeOver,  // the age `value` is more than `days`
    AgeAtMost,  // the age `value` is `days` or less
    XcodeRunning,  // is_app_running("xcode")
    AppRunning,  // is_app_running(running key): lowered name, "com." removed, "." -> " "
    BundleRunning,  // is_app_running(lowered name with ".app" removed)
    DockerRunning,
    DockerContainers,  // docker_has_containers
    DockerVolumes,  // docker_has_volumes
    DockerBusy,  // docker_running and docker_has_containers
    GitDirty,  // the walk's git_dirty; false without a walk
    GitProject,  // the walk's has_git; without a walk, "<path>/.git" can be looked up
};

struct Cond {
    Is is = Is::Always;
    std::vector<std::string_view> words{};
    Val value = Val::WalkAge0;
    std::uint64_t days = 0;
    bool negated = false;
};

// A conjunction; empty holds always.
using When = std::vector<Cond>;

// A template and the values of its "{}", left to right.
struct Tx {
    std::string text;
    std::vector<Val> args{};
};

// A text chosen by the first alternative whose condition holds; no alternative gives "".
struct Choice {
    When when;
    Tx tx;
};
using Text = std::vector<Choice>;

// ---- predicate and text builders, so the tables read like the rule lists ----
inline Cond always() { return {Is::Always}; }
inline Cond path_has(std::vector<std::string_view> w) { return {Is::PathHas, std::move(w)}; }
inline Cond name_has(std::vector<std::string_view> w) { return {Is::NameHas, std::move(w)}; }
inline Cond category_is(std::vector<std::string_view> w) { return {Is::CategoryIs, std::move(w)}; }
inline Cond age_over(Val v, std::uint64_t d) { return {Is::AgeOver, {}, v, d}; }
inline Cond age_at_most(Val v, std::uint64_t d) { return {Is::AgeAtMost, {}, v, d}; }
inline Cond is(Is what) { return {what}; }
inline Cond is_not(Is what) { return {what, {}, Val::WalkAge0, 0, true}; }
inline Cond negate(Cond c) {
    c.negated = !c.negated;
    return c;
}

// A fixed text or template.
inline Text t(std::string text, std::vector<Val> args = {}) {
    return {Choice{{}, Tx{std::move(text), std::move(args)}}};
}
// The first text when the condition holds, the second otherwise.
inline Text either(When when, Tx yes, Tx no) {
    return {Choice{std::move(when), std::move(yes)}, Choice{{}, std::move(no)}};
}

// ---- first stage: classification ----

struct Variant {
    When when{};  // empty: otherwise
    Safety safety{};
    std::uint8_t score{};
    Text verdict{};
    Text verdict_reason{};
    // Set only where a variant has texts of its own instead of the rule's.
    Text description{};
    Text impact{};
    Text recovery_method{};
};

struct ClassRule {
    std::string label{};  // "1" to "25", or the category for the category rules
    When when{};
    Text description{};
    Text impact{};
    Text recovery_method{};
    Text owner{};
    std::vector<std::string> depends_on{};
    std::string clean_command{};
    std::vector<Variant> variants{};  // the first that holds; the last is unconditional
};

// Rules 1 to 23 (by path), then the category rules, then the fallback (rule 25).
const std::vector<ClassRule>& path_rules();
const std::vector<ClassRule>& category_rules();
const ClassRule& fallback_rule();

// ---- second stage: completion ----

struct CompletionRule {
    std::string label{};  // P1, A1, R1..R4, S1..S17
    Safety group{};
    When when{};
    std::string recommendation{};
    std::string action_label{};
    Text risk_level{};
    std::string time_to_rebuild{};
    Text side_effects{};
    std::vector<Text> evidence{};
    std::vector<Cond> checks{};  // none: confidence 99
    Text why_here{};
    std::vector<Text> reasoning{};
    std::string why_recommended{};
    std::string what_if_wrong{};
};

const std::vector<CompletionRule>& completion_rules();

// ---- the facts of one path, as both stages read them ----

class Facts {
public:
    Facts(const std::string& path, const std::string& category, const SharedSystemState& state,
          const DirScanResult* walk);

    bool holds(const Cond& c) const;
    bool holds(const When& w) const;
    std::string text(const Text& t) const;
    std::string fill(const Tx& tx) const;
    std::string value(Val v) const;
    std::uint64_t age(Val v) const;

    const std::string& raw_path;
    const std::string& category;
    const SharedSystemState& state;  // read only by the conditions on what runs
    const DirScanResult* walk;
    std::string lowered_path;
    std::string item_name;
    std::string lowered_name;

private:
    mutable std::optional<std::optional<std::uint64_t>> access_;
    mutable std::optional<bool> git_project_;
};

// The rules that decide for a path (for tests and diagnostics).
const ClassRule& classify_rule(const Facts& f);
const CompletionRule& completion_rule(Safety safety, const Facts& f);

// The last component of a path: empty for the root, for "." and for a path ending in "..";
// a trailing "/" or "/." still gives the folder's name.
using platform::last_component;
// Replaces every occurrence of `from` in one left-to-right pass.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

}  // namespace scanner::advisor_detail
