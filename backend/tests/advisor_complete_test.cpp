// The second stage on its own (rule choice by class, evidence, confidence), the names the
// advisor derives from a path, and the single-path verdict.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "scanner/advisor.h"
#include "scanner/advisor_tables.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;
using scanner::DirScanResult;
using scanner::ItemIntel;
using scanner::Safety;
using scanner::SystemState;

namespace {

// The tests that use this need only a list that is not empty; neither name resembles an app under
// test.
SystemState some_processes() {
    SystemState s;
    s.running_processes = {"comm", "/sbin/launchd"};
    return s;
}

// A first-stage verdict with just its class and score set. The recommendation stays empty, so
// fill_advisor_fields completes it instead of handing it back.
ItemIntel verdict_of(Safety safety) {
    ItemIntel i;
    i.safety = safety;
    i.safety_score = 5;
    return i;
}

// Returns only the label of the chosen rule, so the order of the conditions can be tested apart
// from the texts. The null walk means the facts come from the path, the category and the system
// state.
std::string label_for(Safety safety, const std::string& path, const std::string& category,
                      const SystemState& state = SystemState{}) {
    const scanner::advisor_detail::Facts f(path, category, state, nullptr);
    return scanner::advisor_detail::completion_rule(safety, f).label;
}

}  // namespace

TEST(AdvisorCompletion, RuleChoiceByClassAndFirstCondition) {
    struct Case {
        Safety safety;
        std::string path;
        std::string category;
        std::string label;
    };
    // Several rows satisfy more than one condition and so fix the order: Docker.app under
    // "Applications" gives S1, not the S16 of Foo.app, and node_modules inside Caches gives S2.
    // Others change one field to show what a rule depends on: Foo.app falls from S16 to S17 once
    // the category is "Drill-down", and a yarn folder without "/cache" is S17 rather than S14.
    const std::vector<Case> cases = {
        {Safety::Protected, "/Users/me/Downloads/x", "Downloads", "P1"},
        {Safety::Archive, "/Users/me/node_modules", "Applications", "A1"},
        // Category before the simulator; the category compared exactly.
        {Safety::Review, "/Users/me/Library/Developer/CoreSimulator", "Downloads", "R1"},
        {Safety::Review, "/Users/me/Library/Developer/CoreSimulator", "downloads", "R2"},
        {Safety::Review, "/Users/me/Library/Application Support/Foo", "System Data", "R3"},
        {Safety::Review, "/Users/me/Downloads/a.zip", "Drill-down", "R4"},
        {Safety::Safe, "/Applications/Docker.app", "Applications", "S1"},
        {Safety::Safe, "/Users/me/Library/Caches/com.docker.docker", "System Data", "S1"},
        {Safety::Safe, "/Users/me/Library/Caches/x/node_modules", "System Data", "S2"},
        {Safety::Safe, "/Users/me/.yarn/cache", "Developer", "S14"},
        {Safety::Safe, "/Users/me/Library/yarn/cache", "Developer", "S14"},
        {Safety::Safe, "/Users/me/yarn", "Developer", "S17"},
        {Safety::Safe, "/Applications/Foo.app", "Applications", "S16"},
        {Safety::Safe, "/Applications/Foo.app", "Drill-down", "S17"},
    };
    for (const auto& c : cases) {
        // Paths repeat in the table, so the trace needs the category as well to identify the
        // failing row.
        SCOPED_TRACE(c.path + " [" + c.category + "]");
        EXPECT_EQ(label_for(c.safety, c.path, c.category), c.label);
    }
}

// fill_advisor_fields can be applied to its own result: a verdict that already carries its advice
// must not have it overwritten. The empty why_here shows that no text at all was added. The second
// half shows that a confidence alone does not mark a verdict as completed.
TEST(AdvisorCompletion, AVerdictAlreadyCompletedComesBackUnchanged) {
    ItemIntel i = verdict_of(Safety::Safe);
    i.recommendation = "Archive";
    i.confidence = 42;
    i.evidence = {"x"};
    const ItemIntel out =
        scanner::fill_advisor_fields(i, "/Users/me/Library/Caches/x", "System Data", SystemState{}, nullptr);
    EXPECT_EQ(out.recommendation, "Archive");
    EXPECT_EQ(out.confidence, 42);
    EXPECT_EQ(out.evidence, std::vector<std::string>{"x"});
    EXPECT_TRUE(out.why_here.empty());

    // A confidence left in a fresh verdict is replaced.
    ItemIntel stale = verdict_of(Safety::Protected);
    stale.confidence = 7;
    EXPECT_EQ(scanner::fill_advisor_fields(stale, "/x", "Drill-down", SystemState{}, nullptr).confidence, 99);
}

TEST(AdvisorCompletion, ArchiveEvidenceFollowsAgeAndVersionControl) {
    TempDir dir;
    const fs::path proj = dir / "Documents/proj";
    fs::create_directories(proj / ".git");
    // Aged after ".git" is created, because adding an entry updates the folder's modification
    // time.
    age_days(proj, 10, 10);

    // Walked by the scan: the walk's flags, not the probe.
    DirScanResult walk;
    // The ".git" folder here is empty and the probe never reports changes, so the uncommitted line
    // can come only from these flags. The walk is given no age, so the 10 days are read from the
    // folder itself.
    walk.has_git = true;
    walk.git_dirty = true;
    auto a =
        scanner::fill_advisor_fields(verdict_of(Safety::Archive), proj.string(), "Documents", SystemState{}, &walk);
    EXPECT_EQ(a.evidence, (std::vector<std::string>{"✗ Recently accessed (10 days ago)", "✗ Has uncommitted changes",
                                                    "✓ Has version control backup"}));
    // Confidence is the share of checks that passed, rounded down: one of three gives 33. A full
    // score is reported as 99, as in the next case.
    EXPECT_EQ(a.confidence, 33);
    EXPECT_EQ(a.why_here, "This is your personal file/project stored on Documents.");
    EXPECT_EQ(
        a.what_if_wrong,
        "If you still need this data, it remains in the Recovery Vault. Nothing is permanently deleted without your explicit confirmation.");

    // Without a walk: the ".git" probe, never dirty.
    age_days(proj, 200, 200);
    auto b =
        scanner::fill_advisor_fields(verdict_of(Safety::Archive), proj.string(), "Drill-down", SystemState{}, nullptr);
    EXPECT_EQ(b.evidence, (std::vector<std::string>{"✓ Not accessed in 200 days", "✓ No uncommitted changes",
                                                    "✓ Has version control backup"}));
    EXPECT_EQ(b.confidence, 99);
    EXPECT_EQ(b.why_here, "This is your personal file/project stored on Drill-down.");

    // An unreadable access time counts 0 days.
    auto c = scanner::fill_advisor_fields(verdict_of(Safety::Archive), (dir / "missing").string(), "Desktop",
                                          SystemState{}, nullptr);
    // With nothing at the path, the age check and the version control check fail, while the check
    // for uncommitted changes still passes because no repository was found. That is one of three,
    // hence 33.
    EXPECT_EQ(c.evidence, (std::vector<std::string>{"✗ Recently accessed (0 days ago)", "✓ No uncommitted changes",
                                                    "✗ No version control detected"}));
    EXPECT_EQ(c.confidence, 33);
}

// The age must exceed 90 days: 91 passes and 90 does not. The file is aged again before the second
// call, so both verdicts concern the same path and differ only in age.
TEST(AdvisorCompletion, DownloadsAgeBoundary) {
    TempDir dir;
    const fs::path f = dir / "Downloads/a.zip";
    write_file(f, "x");
    age_days(f, 91, 91);
    auto a = scanner::fill_advisor_fields(verdict_of(Safety::Review), f.string(), "Downloads", SystemState{}, nullptr);
    EXPECT_EQ(a.evidence, (std::vector<std::string>{"✓ Not opened in 91 days", "✗ Cannot be auto-regenerated"}));
    // The mark and the weight of a line differ here. The second line shows a cross, yet it does
    // not lower the confidence: with the age check passed the result is 99, and with it failed,
    // 50.
    EXPECT_EQ(a.confidence, 99);
    age_days(f, 90, 90);
    auto b = scanner::fill_advisor_fields(verdict_of(Safety::Review), f.string(), "Downloads", SystemState{}, nullptr);
    EXPECT_EQ(b.evidence.at(0), "✗ Recently accessed (90 days ago)");
    EXPECT_EQ(b.confidence, 50);
}

// Without a walk there is no modification age, and each rule brings its own substitute. Where data
// may be personal the substitute is 0 days, which fails the check; where data regenerates it is
// 999 days, which passes. Changing either default would shift the confidence of every verdict made
// without a walk.
TEST(AdvisorCompletion, AbsentWalkAges) {
    const SystemState none;
    // A file in Application Support: 0 days, so the age check fails.
    auto r3 = scanner::fill_advisor_fields(verdict_of(Safety::Review), "/Users/me/Library/Application Support/a.db",
                                           "System Data", none, nullptr);
    EXPECT_EQ(r3.evidence, (std::vector<std::string>{"✓ App is not running", "✗ Recently modified (0 days ago)"}));
    EXPECT_EQ(r3.confidence, 50);
    auto r4 = scanner::fill_advisor_fields(verdict_of(Safety::Review), "/Users/me/a.bin", "Drill-down", none, nullptr);
    EXPECT_EQ(r4.evidence, (std::vector<std::string>{"✗ Recently modified", "✗ Purpose not fully determined"}));
    // Both checks failed, so the share is zero; there is no lower floor to match the upper limit
    // of 99.
    EXPECT_EQ(r4.confidence, 0);
    // Caches and other regenerable data: 999 days, so the age check passes.
    auto s7 = scanner::fill_advisor_fields(verdict_of(Safety::Safe), "/Users/me/Library/Caches/x", "Drill-down", none,
                                           nullptr);
    // The age line comes last in these rules, so back() finds it however many checks stand before
    // it.
    EXPECT_EQ(s7.evidence.back(), "✓ Not recently used (999 days)");
    EXPECT_EQ(s7.side_effects, "x may take a moment longer to start next time");
    // This path matches no specific rule, so it reaches the fallback S17, whose age line is worded
    // differently from the one for caches.
    auto s17 = scanner::fill_advisor_fields(verdict_of(Safety::Safe), "/Users/me/thing", "Drill-down", none, nullptr);
    EXPECT_EQ(s17.evidence.back(), "✓ Not modified in 999 days");
    EXPECT_EQ(s17.confidence, 99);
    EXPECT_EQ(
        s17.why_recommended,
        "Veltrane verified this data regenerates automatically, contains no personal files, and has no active dependencies. Cleaning reclaims space with zero permanent loss.");
    EXPECT_EQ(
        s17.what_if_wrong,
        "If our analysis is wrong, the Recovery Vault keeps this data for 14 days. You can restore it with one click.");
}

TEST(AdvisorCompletion, EmptyNameCountsAsRunningAndLeavesBlanks) {
    // "/.." has no last component: the running key is empty and matches any listed process.
    const std::string path = "/Users/me/Library/Application Support/..";
    // Both stages run here, because each does its own running check: the first lowers the score to
    // 3, and the second writes the evidence line. They must agree on the empty key.
    auto first = scanner::analyze_path(path, "System Data", some_processes(), nullptr);
    EXPECT_EQ(first.safety, Safety::Review);
    EXPECT_EQ(first.safety_score, 3);
    auto r3 = scanner::fill_advisor_fields(first, path, "System Data", some_processes(), nullptr);
    EXPECT_EQ(r3.evidence.at(0), "✗ App is currently running");
    // The text begins with a blank because the empty name is inserted as it is, with no
    // placeholder.
    EXPECT_EQ(r3.why_here, " stores settings, login sessions, and local data here.");
    // With no process listed nothing counts as running.
    auto quiet = scanner::fill_advisor_fields(verdict_of(Safety::Review), path, "System Data", SystemState{}, nullptr);
    EXPECT_EQ(quiet.evidence.at(0), "✓ App is not running");

    auto s16 = scanner::fill_advisor_fields(verdict_of(Safety::Safe), "/Applications/..", "Applications", SystemState{},
                                            nullptr);
    // The two blanks in a row are where the empty name was inserted.
    EXPECT_EQ(s16.why_here, "You installed  at some point. It takes up space whether you use it or not.");
}

TEST(AdvisorNames, ExtractAppName) {
    struct Case {
        std::string in, out;
    };
    // A lower-case "com.", "org." or "io." prefix selects the last dotted part and capitalises it,
    // before suffixes are considered: "com.apple.Safari.savedState" gives "SavedState", while
    // "Foo.savedState" gives "Foo". "IO.x" shows that the prefix is case-sensitive. Where the
    // result would be empty, as for "com.example." and ".app", the input comes back whole.
    // Capitalising follows Unicode, so one letter can become two ("ß" to "SS"), and letters
    // without case stay as they are.
    for (const auto& c : std::vector<Case>{
             {"com.spotify.client", "Client"},
             {"org.mozilla.firefox", "Firefox"},
             {"com.apple.Safari.savedState", "SavedState"},
             {"io.x", "X"},
             {"IO.x", "IO.x"},
             {"com.example.", "com.example."},
             {"Google Chrome.app", "Google Chrome"},
             {"my_tool-x", "my tool x"},
             {"Foo.savedState", "Foo"},
             {".app", ".app"},
             {"", ""},
             {"com.x.élan", "Élan"},
             {"org.x.ßeta", "SSeta"},
             {"com.x.日本", "日本"},
         }) {
        EXPECT_EQ(scanner::extract_app_name(c.in), c.out) << c.in;
    }
}

TEST(AdvisorNames, LastComponentOfAPath) {
    using scanner::advisor_detail::last_component;
    // Trailing slashes and a final "." are skipped, so these three spellings give the same name. A
    // final ".." gives an empty name instead of the folder before it, while "..." is an ordinary
    // name.
    EXPECT_EQ(last_component("/Users/me/Caches/"), "Caches");
    EXPECT_EQ(last_component("/Users/me/Caches/."), "Caches");
    EXPECT_EQ(last_component("/Users/me/Caches//"), "Caches");
    EXPECT_EQ(last_component("a"), "a");
    EXPECT_EQ(last_component("/"), "");
    EXPECT_EQ(last_component(""), "");
    EXPECT_EQ(last_component("."), "");
    EXPECT_EQ(last_component("/x/.."), "");
    EXPECT_EQ(last_component("/x/..."), "...");

    // A trailing slash still names the folder in the texts.
    auto intel = scanner::analyze_path("/Users/me/Library/Caches/Slack/", "System Data", SystemState{}, nullptr);
    EXPECT_EQ(intel.owner, "Slack");
}

TEST(AdvisorNames, LowerCasingAndTemplates) {
    const SystemState none;
    // Unicode lower case on the path; the name keeps its case in the texts.
    auto upper = scanner::analyze_path("/USERS/ME/LIBRARY/CACHES/ÄRGER", "System Data", none, nullptr);
    // The score shows that the cache rule matched although the whole path is in capitals, so
    // matching uses the lower-cased path; the owner below is taken from the path as given.
    EXPECT_EQ(upper.safety_score, 9);
    EXPECT_EQ(upper.owner, "ÄRGER");
    // A name that is not UTF-8 is quoted in its reversible text, which reads back as its bytes.
    auto bad = scanner::analyze_path(
        "/Users/me/Library/Caches/a\xFF"
        "b",
        "System Data", none, nullptr);
    // The invalid byte FF becomes the character U+FDD0 followed by its two hex digits. The
    // literals are split because a hex escape would otherwise take in the "b" or "FF" after it.
    EXPECT_EQ(bad.owner,
              "a\xEF\xB7\x90"
              "FFb");
    // A name holding "{}" is inserted once, never filled again.
    TempDir dir;
    const fs::path app = dir / "Applications/X{}.app";
    fs::create_directories(app);
    age_days(app, 200, 200);
    // The folder really exists and was aged last, since with no walk the 200 days must come from
    // its own access time.
    auto t = scanner::analyze_path(app.string(), "Applications", none, nullptr);
    EXPECT_EQ(t.verdict_reason,
              "You last opened X{}.app over 200 days ago. If you haven't needed it in 6 months, you don't need it. "
              "Re-download from App Store anytime.");
}

TEST(AdvisorSinglePath, FreshSystemStateEveryCallAndNoWalk) {
    const std::string path = "/Users/me/Library/Application Support/Slack";
    CannedRunner r;
    // Exit code 1 is how pgrep reports that no process matched, so Docker counts as not running.
    r.answer("pgrep -x Docker", "", 1);
    r.answer("ps -axo comm", "COMM\n/Applications/Slack.app/Contents/MacOS/Slack\n");
    {
        platform::ScopedRunner scoped(r);
        // This call runs both stages and gathers the system state itself, so the canned process
        // list is its only source for what is running.
        auto running = scanner::get_item_intel(path, "Drill-down");
        EXPECT_EQ(running.safety, Safety::Review);
        EXPECT_EQ(running.safety_score, 3);
        EXPECT_EQ(running.recommendation, "Review First");
        EXPECT_EQ(running.evidence.at(0), "✗ App is currently running");

        // Slack quits between the two calls.
        r.answer("ps -axo comm", "COMM\n/sbin/launchd\n");
        auto quit = scanner::get_item_intel(path, "Drill-down");
        // Same path and category as before, so the rise from 3 to 5 comes from the process list
        // alone.
        EXPECT_EQ(quit.safety_score, 5);
        EXPECT_EQ(quit.verdict, "⚠️ WILL RESET APP — You'll need to log in again");
        EXPECT_EQ(quit.evidence.at(1), "✗ Recently modified (0 days ago)");
    }
    // One "ps" for each call proves that the state is not cached between calls; a cached state
    // would give 1 here and would still show Slack as running.
    EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "ps -axo comm"), 2);
    // Docker is probed only while it runs.
    EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "docker ps -q"), 0);

    // Without a walk the cache reason names 999 days; the category step never applies.
    r.answer("ps -axo comm", "COMM\n");
    // The first ScopedRunner ended with its block, so the canned runner has to be installed again
    // for the remaining calls.
    platform::ScopedRunner scoped(r);
    EXPECT_EQ(
        scanner::get_item_intel("/Users/me/Library/Caches/Foo", "Drill-down").verdict_reason,
        "This cache hasn't been updated in 999 days. The app hasn't needed it. It regenerates if the app ever needs it again.");
    // The path lies in Documents, but the category passed is "Drill-down", so no category rule
    // claims it and the verdict is the one for unknown data.
    EXPECT_EQ(scanner::get_item_intel("/Users/me/Documents/report", "Drill-down").verdict,
              "⚠️ REVIEW — Unknown purpose");
}
