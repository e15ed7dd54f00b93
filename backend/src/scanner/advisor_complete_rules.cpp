// Second stage of the advisor as a table: for each safety class an ordered list of
// completion rules (the first whose condition holds is taken), each with its five short
// fields, its evidence lines and confidence checks, and its four explanation texts.
#include <string>

#include "scanner/advisor_tables.h"

namespace scanner::advisor_detail {

namespace {

// Shared paragraphs.
const std::string kVerifiedSafe =
    "Veltrane verified this data regenerates automatically, contains no personal files, and has no active "
    "dependencies. Cleaning reclaims space with zero permanent loss.";
// Shared by the what_if_wrong field of the rules in the Safe group, so an edit here changes the
// answer for all of them at once. The 14 days are fixed text and are not read from a setting in
// this file, so they have to be kept in step with the vault by hand.
const std::string kVaultRestore =
    "If our analysis is wrong, the Recovery Vault keeps this data for 14 days. You can restore it with one click.";
// Used by the Archive rule and the Review rules, whose items may not come back by themselves. The
// Protected rule uses neither vault text, because it offers no removal that could be undone.
const std::string kVaultKept =
    "If you still need this data, it remains in the Recovery Vault. Nothing is permanently deleted without your "
    "explicit confirmation.";

// A list of fixed texts.
std::vector<Text> lines(std::initializer_list<const char*> texts) {
    // Wraps each string with t() and no values, keeping order and duplicates; an empty list gives
    // an empty vector. It suits texts that are the same for each item. A line with a {}
    // placeholder or a condition has to be written as its own t(...) with values or as
    // either(...), as the rules with mixed evidence do.
    std::vector<Text> out;
    for (const char* s : texts) out.push_back(t(s));
    return out;
}

// Builds the table in the order completion_rule searches it. That search skips rules of other
// groups, so order matters within a group and not between groups. Within a group the specific
// conditions come first and a rule with an empty .when comes last; a rule placed behind that one
// could not be reached. Each safety class that is looked up needs at least one rule, because the
// search dereferences its fallback at the end.
std::vector<CompletionRule> make_completion_rules() {
    using S = Safety;
    // Fills the place of evidence lines that are fixed statements, so they count as passed in the
    // confidence figure. With one real check and one of these, a failed real check gives 1 of 2,
    // or 50, instead of 0. Adding or removing such an entry therefore changes the percentage.
    const Cond any = always();
    // Rules are added with designated initializers, which C++ requires in the order the fields are
    // declared. Risk level, side effects, evidence, why_here and reasoning are resolved per item
    // through Facts::text; the remaining advice strings are assigned unchanged, so a {}
    // placeholder in one of those would reach the user as it stands.
    std::vector<CompletionRule> r;

    // The one rule for protected items, taken whatever the path or category. The action label is
    // deliberately empty text, but the recommendation must not be: fill_advisor_fields treats an
    // empty recommendation as advice still to be written and returns early when it is set. With no
    // checks, the confidence is 99.
    r.push_back({
        .label = "P1",
        .group = S::Protected,
        .when = {},
        .recommendation = "Do Not Touch",
        .action_label = "",
        .risk_level = t("Critical"),
        .time_to_rebuild = "Requires macOS reinstall",
        .side_effects = t("System will not function"),
        .evidence = lines({"✓ System-critical component", "✓ Active dependency detected", "✓ Cannot be regenerated",
                           "✓ Contains irreplaceable data"}),
        .checks = {},
        .why_here = t("macOS requires this for basic operation."),
        .reasoning =
            lines({"System-critical file", "Cannot be rebuilt without reinstallation", "Active system dependency"}),
        .why_recommended =
            "This is a system-critical or irreplaceable item. Veltrane detected active dependencies and no safe way to remove it.",
        .what_if_wrong = "N/A — Veltrane will not allow removal of this item.",
    });

    // The one rule for the Archive class. Each evidence line has a matching check, and the age
    // line and its check share the value and the 180-day limit, so they must be changed together.
    // An item not accessed for 200 days, without uncommitted changes and without version control
    // passes 2 of 3 checks: 66.67 is truncated to 66. When all three pass, the 100 is capped to
    // 99.
    r.push_back({
        .label = "A1",
        .group = S::Archive,
        .when = {},
        .recommendation = "Archive",
        .action_label = "Archive Project",
        .risk_level = t("High"),
        .time_to_rebuild = "Cannot rebuild — this is your original work",
        .side_effects = t("Your files are permanently removed unless backed up"),
        .evidence =
            {
                either({age_over(Val::AccessAge0, 180)}, {"✓ Not accessed in {} days", {Val::AccessAge0}},
                       {"✗ Recently accessed ({} days ago)", {Val::AccessAge0}}),
                either({is(Is::GitDirty)}, {"✗ Has uncommitted changes"}, {"✓ No uncommitted changes"}),
                either({is(Is::GitProject)}, {"✓ Has version control backup"}, {"✗ No version control detected"}),
            },
        .checks = {age_over(Val::AccessAge0, 180), is_not(Is::GitDirty), is(Is::GitProject)},
        .why_here = t("This is your personal file/project stored on {}.", {Val::Category}),
        .reasoning = lines({"Contains your personal data", "Cannot be re-downloaded", "No automatic backup detected"}),
        .why_recommended =
            "This appears to be inactive personal data. Veltrane recommends archiving to external storage rather than deleting, because this content cannot be re-downloaded.",
        .what_if_wrong = kVaultKept,
    });

    // Tested by category and placed first in the Review group, so a downloaded item gets these
    // texts even if its path would also match the simulator or application support rule below. A
    // file accessed 10 days ago fails the 90-day check and keeps the fixed one, giving 50; one
    // accessed 120 days ago gets 99.
    r.push_back({
        .label = "R1",
        .group = S::Review,
        .when = {category_is({"Downloads"})},
        .recommendation = "Review First",
        .action_label = "Remove",
        .risk_level = t("Medium"),
        .time_to_rebuild = "Re-download from original source if available",
        .side_effects = t("File is permanently removed — check if you still need it"),
        .evidence =
            {
                either({age_over(Val::AccessAge0, 90)}, {"✓ Not opened in {} days", {Val::AccessAge0}},
                       {"✗ Recently accessed ({} days ago)", {Val::AccessAge0}}),
                t("✗ Cannot be auto-regenerated"),
            },
        .checks = {age_over(Val::AccessAge0, 90), any},
        .why_here = t("You downloaded this file from the internet. Downloads accumulate and are often forgotten."),
        .reasoning = lines(
            {"Downloaded file — may be one-time use", "Check if you still need it", "Cannot be auto-regenerated"}),
        .why_recommended =
            "This appears to be inactive personal data. Veltrane recommends reviewing before removal, because this content may not be re-downloadable.",
        .what_if_wrong = kVaultKept,
    });

    // Placed before the application support rule so that a simulator path containing both
    // fragments gets the re-download advice and not the warning about lost logins. Only the Xcode
    // check can vary: with Xcode open 2 of 3 checks pass, giving 66, otherwise 99. An open Xcode
    // lowers the confidence but does not change the recommendation.
    r.push_back({
        .label = "R2",
        .group = S::Review,
        .when = {path_has({"coresimulator"})},
        .recommendation = "Review First",
        .action_label = "Clean Cache",
        .risk_level = t("Low"),
        .time_to_rebuild = "10-20 minutes (re-downloads from Apple)",
        .side_effects = t("Simulator runtimes need to be re-downloaded before iOS testing"),
        .evidence =
            {
                either({is(Is::XcodeRunning)}, {"✗ Xcode is currently open"}, {"✓ Xcode is not running"}),
                t("✓ Re-downloadable from Apple"),
                t("✓ No personal project data"),
            },
        .checks = {is_not(Is::XcodeRunning), any, any},
        .why_here = t("Xcode downloads iOS simulator runtimes (5-8GB each) to test apps on virtual devices."),
        .reasoning =
            lines({"Large but re-downloadable", "Only needed for iOS development", "Takes time to re-download"}),
        .why_recommended =
            "Veltrane verified this data can be re-downloaded but requires significant time. Review whether you actively use iOS simulators.",
        .what_if_wrong = kVaultKept,
    });

    // Both checks depend on real state and there is no fixed one, so the confidence can drop to 0:
    // a running app modified 5 days ago passes neither. One passed check gives 50 and two give 99.
    // The item name is filled into why_here when the rule is applied, which lets one rule serve
    // all applications.
    r.push_back({
        .label = "R3",
        .group = S::Review,
        .when = {path_has({"/application support/"})},
        .recommendation = "Review First",
        .action_label = "Remove",
        .risk_level = t("Medium"),
        .time_to_rebuild = "App will need to be reconfigured and logged in again",
        .side_effects = t("App resets to fresh state — logins and preferences lost"),
        .evidence =
            {
                either({is(Is::AppRunning)}, {"✗ App is currently running"}, {"✓ App is not running"}),
                either({age_over(Val::WalkAge0, 30)}, {"✓ Not modified in {} days", {Val::WalkAge0}},
                       {"✗ Recently modified ({} days ago)", {Val::WalkAge0}}),
            },
        .checks = {is_not(Is::AppRunning), age_over(Val::WalkAge0, 30)},
        .why_here = t("{} stores settings, login sessions, and local data here.", {Val::ItemName}),
        .reasoning =
            lines({"May contain login sessions", "App preferences will be lost", "Review if app is still used"}),
        .why_recommended =
            "This appears to be inactive personal data. Veltrane recommends reviewing before removal, because this content contains app settings that cannot be auto-regenerated.",
        .what_if_wrong = kVaultKept,
    });

    // Catches Review items that no earlier rule took, so it must stay last in its group. The
    // second evidence line has no check of its own, which leaves a single check and makes the
    // confidence either 0 or 99: an item modified 3 days ago gives 0, one modified 40 days ago
    // gives 99.
    r.push_back({
        .label = "R4",
        .group = S::Review,
        .when = {},
        .recommendation = "Review First",
        .action_label = "Remove",
        .risk_level = t("Medium"),
        .time_to_rebuild = "Varies — review contents first",
        .side_effects = t("Unknown — inspect before removing"),
        .evidence =
            {
                either({age_over(Val::WalkAge0, 30)}, {"✓ Not modified in {} days", {Val::WalkAge0}},
                       {"✗ Recently modified"}),
                t("✗ Purpose not fully determined"),
            },
        .checks = {age_over(Val::WalkAge0, 30)},
        .why_here = t("{} may contain important data. Review before deciding.", {Val::ItemName}),
        .reasoning =
            lines({"Purpose not fully determined", "Review contents before removing", "Use Recovery Vault for safety"}),
        .why_recommended =
            "Veltrane could not fully determine the purpose of this item. Manual review recommended before removal.",
        .what_if_wrong = kVaultKept,
    });

    // First in the Safe group, so a path with this fragment gets the Docker texts even if it also
    // contains a later one such as /caches/. The first evidence line needs three outcomes, which
    // either() cannot express, so it lists its choices directly and ends with an unconditional
    // one. Risk level, evidence and reasoning all test DockerContainers and have to agree with
    // each other. Two of the four checks depend on Docker's state: both failing gives 50, one
    // failing 75, none 99.
    r.push_back({
        .label = "S1",
        .group = S::Safe,
        .when = {path_has({"docker"})},
        .recommendation = "Clean",
        .action_label = "Clean Cache",
        .risk_level = either({is(Is::DockerContainers)}, {"Low"}, {"None"}),
        .time_to_rebuild = "1-5 minutes (re-downloads images on demand)",
        .side_effects = t("Docker will re-download container images when you need them next"),
        .evidence =
            {
                {Choice{{is_not(Is::DockerRunning)}, {"✓ Docker is not running"}},
                 Choice{{is(Is::DockerContainers)}, {"✗ Active containers detected"}},
                 Choice{{}, {"✓ No active containers"}}},
                t("✓ Auto-generated cache — recreates on demand"),
                t("✓ No personal files — only downloaded images"),
                either({is(Is::DockerContainers)}, {"✗ Containers depend on this data"}, {"✓ No active dependencies"}),
            },
        .checks = {is_not(Is::DockerBusy), any, any, is_not(Is::DockerContainers)},
        .why_here = t(
            "You build software. Docker stores container images, build layers, and cached dependencies. This grows every time you pull or build an image."),
        .reasoning = {t("Regenerates automatically"), t("No personal files inside"),
                      either({is(Is::DockerContainers)}, {"Active containers detected — stop them first"},
                             {"No active containers detected"})},
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    // The evidence is fixed text and nothing about the item is measured, so the check list is
    // empty and the confidence is 99. An empty list is the way to say this; confidence_of handles
    // it before dividing, which would otherwise be a division by zero.
    r.push_back({
        .label = "S2",
        .group = S::Safe,
        .when = {path_has({"node_modules"})},
        .recommendation = "Clean",
        .action_label = "Clean Cache",
        .risk_level = t("None"),
        .time_to_rebuild = "10-30 seconds (npm install)",
        .side_effects = t("None — your code is untouched"),
        .evidence = lines({"✓ Contains only downloaded libraries", "✓ Your source code is in a separate folder",
                           "✓ Rebuilds with 'npm install' in seconds", "✓ No login credentials or personal data"}),
        .checks = {},
        .why_here =
            t("Every npm project downloads its own copy of libraries. This is a duplicate download, not your work."),
        .reasoning = lines({"Contains only downloaded libraries", "Your source code is elsewhere",
                            "Rebuilds with one command", "No login or personal data"}),
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    // Stands before the general cache rule so that build data is described as compiler output with
    // a rebuild time of its own. Four evidence lines are matched by four checks, of which only the
    // Xcode one can fail: Xcode open gives 3 of 4, or 75, and Xcode closed gives 99.
    r.push_back({
        .label = "S3",
        .group = S::Safe,
        .when = {path_has({"deriveddata"})},
        .recommendation = "Clean",
        .action_label = "Clean Cache",
        .risk_level = t("None"),
        .time_to_rebuild = "2-5 minutes (Xcode rebuilds on open)",
        .side_effects = t("Xcode will recompile your project on next open"),
        .evidence =
            {
                either({is(Is::XcodeRunning)}, {"✗ Xcode is currently open"}, {"✓ Xcode is not running"}),
                t("✓ Auto-generated build cache — recreates on compile"),
                t("✓ No personal files — only compiled binaries"),
                t("✓ Source code stored separately"),
            },
        .checks = {is_not(Is::XcodeRunning), any, any, any},
        .why_here = t(
            "Xcode generates compiled code and indexes every time you build. This is purely build output, not your source code."),
        .reasoning = lines({"Contains only compiled output", "Your .swift source files are untouched",
                            "Xcode rebuilds automatically", "No personal data or settings"}),
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    // Has to precede the /caches/ rule to keep the npm wording for npm data stored below a general
    // cache folder. The leading slash and dot in the first fragment tie it to the hidden npm
    // folder; a folder simply called npm does not contain it.
    r.push_back({
        .label = "S4",
        .group = S::Safe,
        .when = {path_has({"/.npm/", "/_cacache"})},
        .recommendation = "Clean",
        .action_label = "Clean Cache",
        .risk_level = t("None"),
        .time_to_rebuild = "Instant (rebuilds as you install packages)",
        .side_effects = t("npm installs will be slightly slower until cache rebuilds"),
        .evidence = lines({"✓ Contains only cached package downloads", "✓ Rebuilds automatically on next install",
                           "✓ No personal data or credentials", "✓ No effect on existing projects"}),
        .checks = {},
        .why_here = t(
            "npm keeps a copy of every package you've ever installed to speed up future installs. It accumulates over time."),
        .reasoning = lines({"Contains only cached downloads", "Rebuilds automatically on next install",
                            "No personal data", "No effect on existing projects"}),
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    // The fragment has no leading slash, so it matches wherever the registry folder lies. The host
    // name is joined into the why_here text once, while the table is built, and not per item. The
    // std::string around the constant makes the + signs join strings.
    r.push_back({
        .label = "S5",
        .group = S::Safe,
        .when = {path_has({".cargo/registry"})},
        .recommendation = "Clean",
        .action_label = "Clean Cache",
        .risk_level = t("None"),
        .time_to_rebuild = "1-2 minutes (Cargo re-downloads on build)",
        .side_effects = t("First Rust build will be slower while crates download"),
        .evidence = lines({"✓ Contains only downloaded crate sources", "✓ Your Rust code is untouched",
                           "✓ Cargo re-downloads on demand", "✓ Nothing unique or personal"}),
        .checks = {},
        .why_here = t("Cargo downloads crate source code from " + std::string(kCargoRegistryHost) +
                      ". This is the local cache of those downloads."),
        .reasoning = lines({"Contains only downloaded crate sources", "Your Rust code is untouched",
                            "Cargo re-downloads on demand", "Nothing unique or personal"}),
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    // The parent folder is part of both fragments, since debug or release alone would also match
    // folders that have nothing to do with Cargo output. /work/app/target/debug/deps contains the
    // first fragment, while /work/app/debug contains neither.
    r.push_back({
        .label = "S6",
        .group = S::Safe,
        .when = {path_has({"/target/debug", "/target/release"})},
        .recommendation = "Clean",
        .action_label = "Clean Cache",
        .risk_level = t("None"),
        .time_to_rebuild = "1-5 minutes (cargo build)",
        .side_effects = t("Next build will do a full compile instead of incremental"),
        .evidence = lines({"✓ Contains only compiled binaries", "✓ Source code (.rs files) is untouched",
                           "✓ Rebuilds with cargo build", "✓ No personal data"}),
        .checks = {},
        .why_here = t("Rust compiles your code into binary files stored here. This is output, not source."),
        .reasoning = lines({"Contains only compiled binaries", "Source code (.rs files) is untouched",
                            "Rebuilds with cargo build", "No personal data"}),
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    // The general cache rule. Tools that need their own wording and can live below a caches folder
    // must be placed above it, because a path such as /Library/Caches/name/ stops here. The age
    // line and the age check share the 7-day limit and the same value. An app that is running and
    // was used 2 days ago passes only the two fixed checks, giving 50; one failure gives 75 and
    // none gives 99.
    r.push_back({
        .label = "S7",
        .group = S::Safe,
        .when = {path_has({"/caches/"})},
        .recommendation = "Clean",
        .action_label = "Clean Cache",
        .risk_level = t("None"),
        .time_to_rebuild = "Automatic (app rebuilds cache on use)",
        .side_effects = t("{} may take a moment longer to start next time", {Val::ItemName}),
        .evidence =
            {
                either({is(Is::AppRunning)}, {"✗ App is currently running"}, {"✓ App is not running"}),
                t("✓ Auto-generated cache — recreates on use"),
                t("✓ No personal files in cache data"),
                either({age_over(Val::WalkAge999, 7)}, {"✓ Not recently used ({} days)", {Val::WalkAge999}},
                       {"✗ Recently used ({} days ago)", {Val::WalkAge999}}),
            },
        .checks = {is_not(Is::AppRunning), any, any, age_over(Val::WalkAge999, 7)},
        .why_here =
            t("{} stores temporary data here to load faster. It grows over time and is never automatically cleaned.",
              {Val::ItemName}),
        .reasoning = lines({"Regenerates automatically", "No personal files detected", "No active processes using it",
                            "Backup not required"}),
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    // The slashes on both sides keep a folder like /catalogs/ from matching. A log folder inside a
    // caches folder is taken by the rule above and described as cache.
    r.push_back({
        .label = "S8",
        .group = S::Safe,
        .when = {path_has({"/logs/"})},
        .recommendation = "Clean",
        .action_label = "Clean Cache",
        .risk_level = t("None"),
        .time_to_rebuild = "Instant (new logs created automatically)",
        .side_effects = t("You lose historical debugging info, which you likely don't need"),
        .evidence = lines({"✓ Contains only historical text records", "✓ No impact on app functionality",
                           "✓ New logs generated automatically", "✓ No personal data at risk"}),
        .checks = {},
        .why_here = t("Applications write log files to record what they do. These accumulate forever."),
        .reasoning = lines({"Contains only historical text records", "No impact on app functionality",
                            "New logs generated automatically", "No personal data at risk"}),
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    // Differs from the cache rules in its label and risk: it offers Remove instead of Clean Cache
    // and reports Low instead of None, since trashed files are not regenerated by any program.
    // Nothing is measured, so the confidence is 99.
    r.push_back({
        .label = "S9",
        .group = S::Safe,
        .when = {path_has({".trash"})},
        .recommendation = "Clean",
        .action_label = "Remove",
        .risk_level = t("Low"),
        .time_to_rebuild = "N/A — you already deleted these",
        .side_effects = t("None — these files are already discarded"),
        .evidence = lines({"✓ You already decided to delete these", "✓ No active use detected",
                           "✓ Just occupying space unnecessarily"}),
        .checks = {},
        .why_here = t("Files you dragged to trash stay here until you empty it, consuming disk space."),
        .reasoning =
            lines({"You already decided to delete these", "No active use", "Just occupying space unnecessarily"}),
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    // Because this comes after the general cache rule, it serves paths with this fragment that do
    // not contain /caches/; the others have already been given the general cache texts. Moving it
    // above that rule would change the advice for those paths.
    r.push_back({
        .label = "S10",
        .group = S::Safe,
        .when = {path_has({"cocoapods"})},
        .recommendation = "Clean",
        .action_label = "Clean Cache",
        .risk_level = t("None"),
        .time_to_rebuild = "1-2 minutes (pod install)",
        .side_effects = t("Next pod install will download from network instead of cache"),
        .evidence = lines({"✓ Contains only cached library downloads", "✓ Podfile defines what to restore",
                           "✓ Rebuilds with pod install", "✓ No personal data"}),
        .checks = {},
        .why_here = t("CocoaPods caches every iOS library you've ever used. This grows with each project."),
        .reasoning = lines({"Contains only cached library downloads", "Podfile defines what to restore",
                            "Rebuilds with pod install", "No personal data"}),
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    // The closing slash belongs to the fragment, so a sibling folder such as .gradle-old does not
    // match. Like the other path fragments in this table it is written in lower case, and new ones
    // should follow the same form.
    r.push_back({
        .label = "S11",
        .group = S::Safe,
        .when = {path_has({"/.gradle/"})},
        .recommendation = "Clean",
        .action_label = "Clean Cache",
        .risk_level = t("None"),
        .time_to_rebuild = "2-5 minutes (gradle syncs on open)",
        .side_effects = t("Android Studio will re-sync and re-download dependencies"),
        .evidence = lines({"✓ Contains only build artifacts", "✓ Source code is separate",
                           "✓ Re-downloads automatically", "✓ No personal data"}),
        .checks = {},
        .why_here = t("Gradle caches compiled artifacts and downloaded dependencies for Java/Android projects."),
        .reasoning = lines({"Contains only build artifacts", "Source code is separate", "Re-downloads automatically",
                            "No personal data"}),
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    // This folder name does not contain the text /caches/, so the general cache rule does not take
    // it on account of the name alone. Bytecode folders that do lie below a caches folder are
    // still handled there first.
    r.push_back({
        .label = "S12",
        .group = S::Safe,
        .when = {path_has({"__pycache__"})},
        .recommendation = "Clean",
        .action_label = "Clean Cache",
        .risk_level = t("None"),
        .time_to_rebuild = "Instant (Python recreates on run)",
        .side_effects = t("None — Python regenerates these in milliseconds"),
        .evidence = lines({"✓ Auto-generated bytecode", "✓ Recreated instantly on run", "✓ No personal data",
                           "✓ Zero impact on functionality"}),
        .checks = {},
        .why_here = t("Python pre-compiles scripts to bytecode for faster loading. These are auto-generated."),
        .reasoning = lines({"Auto-generated bytecode", "Recreated instantly on run", "No personal data",
                            "Zero impact on functionality"}),
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    // The dot matters: ordinary folders named build, which may hold anything, do not contain this
    // fragment and fall through to a later rule. The same holds for a name that only starts with
    // .build, because of the closing slash.
    r.push_back({
        .label = "S13",
        .group = S::Safe,
        .when = {path_has({"/.build/"})},
        .recommendation = "Clean",
        .action_label = "Clean Cache",
        .risk_level = t("None"),
        .time_to_rebuild = "1-3 minutes (swift build)",
        .side_effects = t("Next build will be a full compile"),
        .evidence = lines({"✓ Contains only build output", "✓ Source code is separate", "✓ Rebuilds automatically",
                           "✓ No personal data"}),
        .checks = {},
        .why_here = t("Swift Package Manager stores compiled dependencies here."),
        .reasoning = lines(
            {"Contains only build output", "Source code is separate", "Rebuilds automatically", "No personal data"}),
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    // Two fragments are needed for the hidden and the plain folder name. In /.yarn/cache a dot
    // stands between the slash and the name, so the text /yarn/cache does not occur in it and
    // neither fragment covers the other.
    r.push_back({
        .label = "S14",
        .group = S::Safe,
        .when = {path_has({"/.yarn/cache", "/yarn/cache"})},
        .recommendation = "Clean",
        .action_label = "Clean Cache",
        .risk_level = t("None"),
        .time_to_rebuild = "10-30 seconds (yarn install)",
        .side_effects = t("Next yarn install downloads from network"),
        .evidence = lines({"✓ Contains only cached packages", "✓ Yarn re-downloads on demand", "✓ No personal data",
                           "✓ No effect on projects"}),
        .checks = {},
        .why_here = t("Yarn keeps offline copies of packages to speed up future installs."),
        .reasoning = lines({"Contains only cached packages", "Yarn re-downloads on demand", "No personal data",
                            "No effect on projects"}),
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    // The spaces are part of the macOS folder name, so the fragment must keep them. It does not
    // overlap with the application support fragment, which in any case belongs to the Review group
    // and is not considered for Safe items.
    r.push_back({
        .label = "S15",
        .group = S::Safe,
        .when = {path_has({"saved application state"})},
        .recommendation = "Clean",
        .action_label = "Clean Cache",
        .risk_level = t("None"),
        .time_to_rebuild = "Instant (recreated on app launch)",
        .side_effects = t("Apps open fresh instead of restoring last window state"),
        .evidence = lines(
            {"✓ Contains only UI state", "✓ Recreated instantly", "✓ No personal data", "✓ Zero functionality impact"}),
        .checks = {},
        .why_here = t("macOS saves window positions and UI state for every app you use."),
        .reasoning =
            lines({"Contains only UI state", "Recreated instantly", "No personal data", "Zero functionality impact"}),
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    // The one Safe rule chosen by category, placed after all those chosen by path, so an item in
    // this category whose path contains /logs/, for example, gets the log texts. The age line and
    // its check share the 180-day limit on access. An app opened 20 days ago passes the two fixed
    // checks out of three, giving 66; after 200 days the result is 99.
    r.push_back({
        .label = "S16",
        .group = S::Safe,
        .when = {category_is({"Applications"})},
        .recommendation = "Clean",
        .action_label = "Remove",
        .risk_level = t("Low"),
        .time_to_rebuild = "Re-download from App Store or developer website",
        .side_effects = t("The app will no longer be available until re-downloaded"),
        .evidence =
            {
                either({age_over(Val::AccessAge0, 180)}, {"✓ Not opened in {} days", {Val::AccessAge0}},
                       {"✗ Recently used ({} days ago)", {Val::AccessAge0}}),
                t("✓ Can be re-downloaded anytime"),
                t("✓ App data stored separately"),
            },
        .checks = {age_over(Val::AccessAge0, 180), any, any},
        .why_here = t("You installed {} at some point. It takes up space whether you use it or not.", {Val::ItemName}),
        .reasoning = lines({"Can be re-downloaded anytime", "Not recently used", "App data may be stored separately"}),
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    // Takes the Safe items that nothing above matched and must remain the last Safe rule; a new
    // path or category rule belongs above it. The wording stays general because neither path nor
    // category has been recognised. An item modified 3 days ago gives 2 of 3 checks, or 66, and
    // one modified 30 days ago gives 99.
    r.push_back({
        .label = "S17",
        .group = S::Safe,
        .when = {},
        .recommendation = "Clean",
        .action_label = "Clean Cache",
        .risk_level = t("None"),
        .time_to_rebuild = "Automatic",
        .side_effects = t("None expected"),
        .evidence =
            {
                t("✓ Regenerates automatically"),
                t("✓ No personal files detected"),
                either({age_over(Val::WalkAge999, 7)}, {"✓ Not modified in {} days", {Val::WalkAge999}},
                       {"✗ Recently modified"}),
            },
        .checks = {any, any, age_over(Val::WalkAge999, 7)},
        .why_here = t("{} stores cached data here that accumulates over time.", {Val::ItemName}),
        .reasoning = lines({"Regenerates automatically", "No personal files detected", "Safe to remove"}),
        .why_recommended = kVerifiedSafe,
        .what_if_wrong = kVaultRestore,
    });

    return r;
}

}  // namespace

// Gives completion_rule the complete table for all safety classes; filtering by class is left to
// the caller. The rules hold conditions and texts but no results for an item, so the same table
// serves each lookup.
const std::vector<CompletionRule>& completion_rules() {
    // The table is built on the first call and kept until the program ends, and C++ makes this
    // initialisation safe when several threads call at once. The first call must come after the
    // shared strings at the top of this file have been constructed, because building the rules
    // reads them.
    static const std::vector<CompletionRule> rules = make_completion_rules();
    // Returned by reference because completion_rule hands out references to single rules, which
    // fill_advisor_fields goes on using after the search. Returning a copy would leave those
    // references dangling once the copy was gone.
    return rules;
}

}  // namespace scanner::advisor_detail
