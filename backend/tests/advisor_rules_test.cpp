// One table of paths and what the advisor must say about them, run through both stages,
// with checks that hold for every row.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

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

// The numeric value of a state shows up in the trace of a failing row: counting starts at 0 with
// Idle, so "state 4" there means DockerBusy. Inserting an entry in the middle shifts the numbers
// in the messages but nothing else, since the rows use the names.
enum class St { Idle, Xcode, Slack, DockerOffFlagsSet, DockerBusy, DockerVolumes, DockerIdle };

// Builds a fresh machine state for one row. Flags that a case does not name keep the value
// SystemState starts with, and the DockerVolumes row relies on this: it expects "✓ No active
// containers" although nothing here clears docker_has_containers.
SystemState state_of(St s) {
    SystemState st;
    // These three entries are present in every state, so an idle row still runs against a
    // non-empty process list. None of them may match an app named in the table, or the rows that
    // expect "App is not running" would fail.
    st.running_processes = {"comm", "/sbin/launchd", "/usr/libexec/logd"};
    // There is no default branch, so a new St value without its own case falls through and behaves
    // like Idle. A compiler that warns about unhandled enumerators points that out.
    switch (s) {
        case St::Idle: break;
        // The process paths are in lower case while the table's items are written "Slack" or
        // "Slack.app". The running rows therefore also check that letter case does not matter when
        // an item is matched to a process.
        case St::Xcode: st.running_processes.push_back("/applications/xcode.app/contents/macos/xcode"); break;
        case St::Slack: st.running_processes.push_back("/applications/slack.app/contents/macos/slack"); break;
        // Not running, yet flags set: the advisor must go by docker_running first.
        case St::DockerOffFlagsSet: st.docker_has_containers = st.docker_has_volumes = true; break;
        // The chained assignment sets all three flags. The next two cases each drop one more of
        // them, so the four Docker states separate three questions: is Docker running, are there
        // containers, are there volumes. The same vms path then scores 10, 5, 8 and 9 for off,
        // busy, volumes and idle.
        case St::DockerBusy: st.docker_running = st.docker_has_containers = st.docker_has_volumes = true; break;
        case St::DockerVolumes: st.docker_running = st.docker_has_volumes = true; break;
        case St::DockerIdle: st.docker_running = true; break;
    }
    return st;
}

// Stands in for the result of a directory walk, so that a row can state an age without any files
// on disk. The git flags come straight from the arguments, which lets the "Documents/work" row be
// a dirty repository although no ".git" folder is created for it.
DirScanResult walked(std::optional<std::uint64_t> days, bool git = false, bool dirty = false) {
    DirScanResult w;
    // 5 << 20 is 5,242,880 bytes. Size and file count are the same for every walked row, so
    // differences between those rows come from the age, the git flags, the path, the category or
    // the state.
    w.total_size = 5 << 20;
    w.file_count = 3;
    // An empty age is a case of its own: a walk took place but found no date. For the Slack cache
    // it gives the same "999 days" text that the Safari cache row gets with no walk at all.
    w.days_since_modified = days;
    w.has_git = git;
    w.git_dirty = dirty;
    return w;
}

// Rows fill this aggregate by position, so the order of the members is part of the table's format.
// Because safety has no default and comes after git, each row must write out walk, access_days and
// git even when they are empty. Only the tail from confidence on can be left off. A new member
// belongs at the end, with a default, or the rows no longer line up.
struct Case {
    std::string path;  // absolute; relative ones are created in the fixture (see access_days)
    // Compared with its exact spelling: "documents" in lower case misses the Documents rule and
    // lands in the fallback, as one row checks. Path rules come before it, so node_modules below a
    // Documents folder is still judged as downloaded packages.
    std::string category;
    St state;
    // Empty braces mean that the advisor gets a null pointer. The rows show that a missing age is
    // not read the same way everywhere: the Safari cache counts as 999 days old and is cleaned,
    // while an Xcode archive without a walk is kept and its evidence says "✗ Recently modified".
    std::optional<DirScanResult> walk;
    std::optional<int> access_days;  // create the path (folder, or file when it has a dot) with this access age
    // Has an effect only together with access_days, because the folder is created in the same
    // block. It covers finding a repository on disk when no walk is given: at 181 days "proj" with
    // ".git" scores 7, "notes" without it scores 5.
    bool git = false;  // with a ".git" folder inside
    Safety safety;
    // Higher means easier to remove. The number alone does not tell the class: 7 appears with
    // Safe, Review and Archive rows, so safety and score are both checked.
    int score;
    // Compared in full, which also pins how the item is named. Caches and app data use the last
    // dotted part with a capital, so "com.spotify.client" becomes "Client". Downloads,
    // applications and the fallback keep the raw name, as in "setup.dmg" or "report".
    std::string description;
    std::string verdict;
    // Label of the rule that the second stage picks. It is not stored in ItemIntel, so the test
    // asks completion_rule for it. In the table its first letter goes with the class: P for
    // Protected, S for Safe, R for Review, A for Archive.
    std::string completion;
    // Left out or written as {} means that the row makes no claim of its own about the number.
    // Writing 0 is different: it demands a confidence of exactly zero, as the R4 rows with "✗
    // Recently modified" do.
    std::optional<int> confidence = std::nullopt;
    // An empty string switches the check off, so a row cannot use this member to demand an empty
    // reason. The rows fill it mostly where the text carries a computed age or an app name.
    std::string reason = "";  // expected verdict_reason when given
    std::string evidence0 = "";  // expected first evidence line when given
};

// Rows under this home are judged by the text of the path and by the walk they bring; nothing is
// created there. The "gone.zip" row depends on its file being absent: it expects "Accessed 0 days
// ago", which places a missing file among the recently used ones.
const std::string H = "/Users/me";
// Shared by the fallback rows. It has to match the advisor's text byte for byte, including the
// invisible selector after the warning sign, which the fixed-text test checks separately with
// escapes.
const std::string kUnknownReview = "⚠️ REVIEW — Unknown purpose";

// Limits are tested in pairs, the last day on one side and the first on the other. A cache walked
// at 30 days still asks whether Slack is running, at 31 the age decides; archives turn at 90/91,
// application data at 180/181. All of these limits are "more than", so changing one to "at least"
// breaks the lower row of its pair.
std::vector<Case> cases() {
    using S = Safety;
    // The rows are independent of each other and their order is only for reading. Paths that fit
    // several rules matter most, because they fix which rule is asked first:
    // ".../node_modules/x/DerivedData" must come out as Xcode cache and
    // ".../node_modules/pkg/target/release" as JavaScript packages. Reordering the advisor's chain
    // shows up in these rows.
    return {
        // Rule 1 wins over everything, but needs the slash after the name.
        {H + "/proj/bin/tool",
         "Developer",
         St::Idle,
         {},
         {},
         false,
         S::Protected,
         1,
         "macOS system file — required for your computer to boot",
         "🚫 DO NOT DELETE",
         "P1",
         99},
        {H + "/proj/bin",
         "Developer",
         St::Idle,
         {},
         {},
         false,
         S::Review,
         5,
         "bin — review contents before removing",
         kUnknownReview,
         "R4",
         0,
         "",
         "✗ Recently modified"},
        {H + "/code/node_modules/usr/lib",
         "Developer",
         St::Idle,
         {},
         {},
         false,
         S::Protected,
         1,
         "macOS system file — required for your computer to boot",
         "🚫 DO NOT DELETE",
         "P1"},
        {H + "/.ssh",
         "Developer",
         St::Idle,
         {},
         {},
         false,
         S::Protected,
         1,
         "SSH keys — your identity for GitHub, servers, and remote access",
         "🚫 DO NOT DELETE",
         "P1"},
        {H + "/.gnupg",
         "Developer",
         St::Idle,
         {},
         {},
         false,
         S::Protected,
         1,
         "GPG encryption keys — used for signing and encrypting",
         "🚫 DO NOT DELETE",
         "P1"},
        {H + "/Library/Keychains",
         "System Data",
         St::Idle,
         {},
         {},
         false,
         S::Protected,
         1,
         "macOS Keychain — stores ALL your passwords and certificates",
         "🚫 DO NOT DELETE",
         "P1"},
        // com.apple. is protected under Application Support and Preferences, not under Caches.
        {H + "/Library/Application Support/com.apple.TCC",
         "System Data",
         St::Idle,
         {},
         {},
         false,
         S::Protected,
         2,
         "Apple system data — com.apple.TCC",
         "🚫 DO NOT DELETE",
         "P1"},
        {H + "/Library/Preferences/com.apple.dock.plist",
         "System Data",
         St::Idle,
         {},
         {},
         false,
         S::Protected,
         2,
         "Apple system data — com.apple.dock.plist",
         "🚫 DO NOT DELETE",
         "P1"},
        {H + "/Library/Caches/com.apple.Safari",
         "System Data",
         St::Idle,
         {},
         {},
         false,
         S::Safe,
         9,
         "Temporary cache for Safari — speeds up the app but contains no personal data",
         "✅ YES — Clean it now",
         "S7",
         99,
         "This cache hasn't been updated in 999 days. The app hasn't needed it. It regenerates if the app ever needs it again.",
         "✓ App is not running"},
        // Order of the chain: DerivedData before node_modules; node_modules before Cargo output.
        {H + "/code/node_modules/x/DerivedData",
         "Developer",
         St::Idle,
         {},
         {},
         false,
         S::Safe,
         10,
         "Xcode build cache — compiled code and indexes. NOT your source code.",
         "✅ YES — Clean it now",
         "S2",
         99},
        {H + "/Library/Developer/Xcode/DerivedData",
         "Developer",
         St::Xcode,
         walked(3),
         {},
         false,
         S::Safe,
         10,
         "Xcode build cache — compiled code and indexes. NOT your source code.",
         "✅ YES — Clean it (close Xcode first)",
         "S3",
         75,
         "Xcode is currently open. Close it first, then clean. It rebuilds in 2-5 minutes on next open.",
         "✗ Xcode is currently open"},
        {H + "/Documents/app/node_modules",
         "Documents",
         St::Idle,
         walked(2),
         {},
         false,
         S::Safe,
         10,
         "Downloaded JavaScript packages — NOT your code, just library copies",
         "✅ YES — Clean it now",
         "S2",
         99},
        {H + "/code/node_modules/pkg/target/release",
         "Developer",
         St::Idle,
         {},
         {},
         false,
         S::Safe,
         10,
         "Downloaded JavaScript packages — NOT your code, just library copies",
         "✅ YES — Clean it now",
         "S2"},
        {H + "/code/app/.build/debug",
         "Developer",
         St::Idle,
         {},
         {},
         false,
         S::Safe,
         10,
         "Swift Package Manager build cache — compiled dependencies",
         "✅ YES — Clean it now",
         "S13",
         99},
        {H + "/code/crate/target/debug",
         "Developer",
         St::Idle,
         {},
         {},
         false,
         S::Safe,
         10,
         "Rust compiled output — binary files generated from your source code",
         "✅ YES — Clean it now",
         "S6",
         99},
        // Docker: the variant follows the state, docker_running first.
        {H + "/Library/Containers/com.docker.docker/Data/vms",
         "Docker",
         St::DockerOffFlagsSet,
         {},
         {},
         false,
         S::Safe,
         10,
         "Docker container images, layers, and build cache",
         "✅ YES — Clean it now",
         "S1",
         75,
         "Docker is not running. This is all cached data. When you start Docker again, it re-downloads what it needs.",
         "✓ Docker is not running"},
        {H + "/Library/Containers/com.docker.docker/Data/vms",
         "Docker",
         St::DockerBusy,
         {},
         {},
         false,
         S::Review,
         5,
         "Docker container images, layers, and build cache",
         "⚠️ STOP CONTAINERS FIRST",
         "R4",
         0},
        {H + "/Library/Containers/com.docker.docker/Data/vms",
         "Docker",
         St::DockerVolumes,
         {},
         {},
         false,
         S::Safe,
         8,
         "Docker container images, layers, and build cache",
         "✅ YES — But run 'docker system prune -a' instead",
         "S1",
         99,
         "",
         "✓ No active containers"},
        {H + "/Library/Containers/com.docker.docker/Data/vms",
         "Docker",
         St::DockerIdle,
         {},
         {},
         false,
         S::Safe,
         9,
         "Docker container images, layers, and build cache",
         "✅ YES — Clean it now",
         "S1",
         99},
        {H + "/.docker/overlay2",
         "Developer",
         St::DockerIdle,
         walked(1),
         {},
         false,
         S::Safe,
         9,
         "Docker container images, layers, and build cache",
         "✅ YES — Clean it now",
         "S1",
         99},
        {H + "/Library/Logs/Docker Desktop",
         "System Data",
         St::DockerBusy,
         walked(1),
         {},
         false,
         S::Safe,
         10,
         "Log files from Docker Desktop — text records of past activity",
         "✅ YES — Clean it now",
         "S1",
         50,
         "",
         "✗ Active containers detected"},
        // Caches: walk age 30 takes the running test, 31 names its age; 7/8 in the evidence.
        {H + "/Library/Caches/Slack",
         "System Data",
         St::Slack,
         walked(30),
         {},
         false,
         S::Safe,
         9,
         "Temporary cache for Slack — speeds up the app but contains no personal data",
         "✅ YES — But quit the app first",
         "S7",
         75,
         "Slack is currently running. Quit it first, then clean. Cache rebuilds next time you open it.",
         "✗ App is currently running"},
        {H + "/Library/Caches/Slack",
         "System Data",
         St::Idle,
         walked(30),
         {},
         false,
         S::Safe,
         9,
         "Temporary cache for Slack — speeds up the app but contains no personal data",
         "✅ YES — Clean it now",
         "S7",
         99,
         "Slack is not running. This cache regenerates automatically next time you open the app. Zero data loss."},
        {H + "/Library/Caches/Slack",
         "System Data",
         St::Slack,
         walked(31),
         {},
         false,
         S::Safe,
         9,
         "Temporary cache for Slack — speeds up the app but contains no personal data",
         "✅ YES — Clean it now",
         "S7",
         75,
         "This cache hasn't been updated in 31 days. The app hasn't needed it. It regenerates if the app ever needs it again."},
        {H + "/Library/Caches/Slack",
         "System Data",
         St::Idle,
         walked(7),
         {},
         false,
         S::Safe,
         9,
         "Temporary cache for Slack — speeds up the app but contains no personal data",
         "✅ YES — Clean it now",
         "S7",
         75},
        {H + "/Library/Caches/Slack",
         "System Data",
         St::Idle,
         walked(8),
         {},
         false,
         S::Safe,
         9,
         "Temporary cache for Slack — speeds up the app but contains no personal data",
         "✅ YES — Clean it now",
         "S7",
         99},
        {H + "/Library/Caches/Slack",
         "System Data",
         St::Idle,
         walked(std::nullopt),
         {},
         false,
         S::Safe,
         9,
         "Temporary cache for Slack — speeds up the app but contains no personal data",
         "✅ YES — Clean it now",
         "S7",
         99,
         "This cache hasn't been updated in 999 days. The app hasn't needed it. It regenerates if the app ever needs it again."},
        {H + "/Library/Caches/CocoaPods",
         "System Data",
         St::Idle,
         walked(40),
         {},
         false,
         S::Safe,
         9,
         "Temporary cache for CocoaPods — speeds up the app but contains no personal data",
         "✅ YES — Clean it now",
         "S7"},
        // Xcode archives: 90 days keep, 91 clean.
        {H + "/Library/Developer/Xcode/Archives/2024",
         "Developer",
         St::Idle,
         walked(90),
         {},
         false,
         S::Review,
         5,
         "Xcode Archives — compiled app bundles for App Store submission",
         "⚠️ KEEP if you submit to App Store",
         "R4",
         99,
         "",
         "✓ Not modified in 90 days"},
        {H + "/Library/Developer/Xcode/Archives/2024",
         "Developer",
         St::Idle,
         walked(91),
         {},
         false,
         S::Safe,
         8,
         "Xcode Archives — compiled app bundles for App Store submission",
         "✅ YES — Clean it",
         "S17",
         99,
         "These archives are 91 days old. If you haven't submitted to the App Store recently, they're just taking up space. You can rebuild from source anytime.",
         "✓ Regenerates automatically"},
        {H + "/Library/Developer/Xcode/Archives/2024",
         "Drill-down",
         St::Idle,
         {},
         {},
         false,
         S::Review,
         5,
         "Xcode Archives — compiled app bundles for App Store submission",
         "⚠️ KEEP if you submit to App Store",
         "R4",
         0},
        // Application Support: running wins over any age; 180/181; the crash-data branch.
        {H + "/Library/Application Support/Slack",
         "System Data",
         St::Slack,
         walked(400),
         {},
         false,
         S::Review,
         3,
         "Slack — stores login sessions, preferences, and local data",
         "🚫 NO — app is currently running",
         "R3",
         50,
         "Slack is running right now. Deleting its data while running could corrupt it. Quit the app first if you want to clean this.",
         "✗ App is currently running"},
        {H + "/Library/Application Support/Slack",
         "System Data",
         St::Idle,
         walked(181),
         {},
         false,
         S::Safe,
         8,
         "Slack — stores login sessions, preferences, and local data",
         "✅ YES — You haven't used this in 6+ months",
         "S17",
         99,
         "Slack hasn't been used in 181 days. Its settings are stale. If you ever reopen it, you'll just log in again."},
        {H + "/Library/Application Support/Slack",
         "System Data",
         St::Idle,
         walked(180),
         {},
         false,
         S::Review,
         5,
         "Slack — stores login sessions, preferences, and local data",
         "⚠️ WILL RESET APP — You'll need to log in again",
         "R3",
         99},
        {H + "/Library/Application Support/Slack",
         "System Data",
         St::Idle,
         walked(30),
         {},
         false,
         S::Review,
         5,
         "Slack — stores login sessions, preferences, and local data",
         "⚠️ WILL RESET APP — You'll need to log in again",
         "R3",
         50},
        {H + "/Library/Application Support/Slack",
         "System Data",
         St::Idle,
         walked(31),
         {},
         false,
         S::Review,
         5,
         "Slack — stores login sessions, preferences, and local data",
         "⚠️ WILL RESET APP — You'll need to log in again",
         "R3",
         99},
        {H + "/Library/Application Support/com.spotify.client",
         "System Data",
         St::Idle,
         {},
         {},
         false,
         S::Review,
         5,
         "Client — stores login sessions, preferences, and local data",
         "⚠️ WILL RESET APP — You'll need to log in again",
         "R3",
         50,
         "",
         "✓ App is not running"},
        {H + "/Library/Application Support/Caches",
         "System Data",
         St::Idle,
         {},
         {},
         false,
         S::Safe,
         9,
         "Crash/diagnostic data for Caches — not user data",
         "✅ YES — Clean it now",
         "S17",
         99},
        {H + "/Library/Application Support/CrashReporter",
         "System Data",
         St::Idle,
         walked(7),
         {},
         false,
         S::Safe,
         9,
         "Crash/diagnostic data for CrashReporter — not user data",
         "✅ YES — Clean it now",
         "S17",
         66},
        {H + "/Library/Application Support/CrashReporter",
         "System Data",
         St::Idle,
         walked(8),
         {},
         false,
         S::Safe,
         9,
         "Crash/diagnostic data for CrashReporter — not user data",
         "✅ YES — Clean it now",
         "S17",
         99},
        // The other path rules.
        {H + "/Library/Saved Application State/com.apple.Safari.savedState",
         "System Data",
         St::Idle,
         {},
         {},
         false,
         S::Safe,
         10,
         "Window positions and tabs for SavedState — just UI state",
         "✅ YES — Clean it now",
         "S15",
         99},
        {H + "/.Trash",
         "Trash",
         St::Idle,
         {},
         {},
         false,
         S::Safe,
         9,
         "Files you already deleted — waiting in Trash for final removal",
         "✅ YES — Clean it now",
         "S9",
         99},
        {H + "/.npm/_cacache",
         "Developer",
         St::Idle,
         {},
         {},
         false,
         S::Safe,
         10,
         "npm's global download cache — copies of every package you've ever installed",
         "✅ YES — Clean it now",
         "S4"},
        {H + "/.yarn/cache",
         "Developer",
         St::Idle,
         {},
         {},
         false,
         S::Safe,
         10,
         "Yarn package cache — offline copies of JavaScript packages",
         "✅ YES — Clean it now",
         "S14"},
        {H + "/.cargo/registry",
         "Developer",
         St::Idle,
         {},
         {},
         false,
         S::Safe,
         10,
         "Cargo's crate registry — downloaded Rust package source code",
         "✅ YES — Clean it now",
         "S5"},
        {H + "/.gradle/caches",
         "Developer",
         St::Idle,
         {},
         {},
         false,
         S::Safe,
         9,
         "Gradle build cache — Java/Android compiled artifacts and dependencies",
         "✅ YES — Clean it now",
         "S11"},
        {H + "/code/app/__pycache__",
         "Developer",
         St::Idle,
         {},
         {},
         false,
         S::Safe,
         10,
         "Python bytecode cache — pre-compiled .pyc files",
         "✅ YES — Clean it now",
         "S12"},
        {H + "/Library/Logs/DiagnosticReports",
         "System Data",
         St::Idle,
         {},
         {},
         false,
         S::Safe,
         10,
         "Log files from DiagnosticReports — text records of past activity",
         "✅ YES — Clean it now",
         "S8"},
        {H + "/Library/Developer/CoreSimulator",
         "Developer",
         St::Xcode,
         {},
         {},
         false,
         S::Review,
         7,
         "iOS Simulator runtimes and device data — test devices for iOS development",
         "⚠️ CLOSE XCODE FIRST",
         "R2",
         66},
        {H + "/Library/Developer/CoreSimulator",
         "Developer",
         St::Idle,
         {},
         {},
         false,
         S::Review,
         7,
         "iOS Simulator runtimes and device data — test devices for iOS development",
         "✅ YES — Clean it (but expect re-downloads)",
         "R2",
         99},
        // Fallback: 180 keeps the unknown verdict, 181 says inactive.
        {H + "/Movies/Project",
         "Movies",
         St::Idle,
         walked(180),
         {},
         false,
         S::Review,
         5,
         "Project — review contents before removing",
         kUnknownReview,
         "R4",
         99,
         "",
         "✓ Not modified in 180 days"},
        {H + "/Movies/Project",
         "Movies",
         St::Idle,
         walked(181),
         {},
         false,
         S::Review,
         6,
         "Project — review contents before removing",
         "⚠️ PROBABLY SAFE — Inactive for 6+ months",
         "R4",
         99,
         "This hasn't been modified in 181 days. Likely safe to remove, but review contents if unsure."},
        {H + "/Documents/report",
         "documents",
         St::Idle,
         {},
         {},
         false,
         S::Review,
         5,
         "report — review contents before removing",
         kUnknownReview,
         "R4"},
        {H + "/Documents/report",
         "Drill-down",
         St::Idle,
         {},
         {},
         false,
         S::Review,
         5,
         "report — review contents before removing",
         kUnknownReview,
         "R4",
         0},
        // Messages: no access age needed.
        {H + "/Library/Messages/Attachments",
         "Messages",
         St::Idle,
         {},
         {},
         false,
         S::Review,
         4,
         "Attachments — iMessage/SMS data",
         "⚠️ REVIEW — Message attachments",
         "R4"},
        {H + "/Library/Messages/chat.db",
         "Messages",
         St::Idle,
         {},
         {},
         false,
         S::Review,
         2,
         "chat.db — iMessage/SMS data",
         "🚫 NO — Message database",
         "R4"},
        // Category rules on real files with access ages.
        {"Downloads/setup.dmg",
         "Downloads",
         St::Idle,
         {},
         30,
         false,
         S::Review,
         4,
         "setup.dmg — downloaded file",
         "⚠️ RECENTLY USED — Check before cleaning",
         "R1",
         50,
         "Accessed 30 days ago. You may still be actively using this file.",
         "✗ Recently accessed (30 days ago)"},
        {"Downloads/setup.dmg",
         "Downloads",
         St::Idle,
         {},
         31,
         false,
         S::Safe,
         7,
         "setup.dmg — downloaded file",
         "✅ PROBABLY — Not used in a while",
         "S17",
         99},
        {"Downloads/setup.dmg",
         "Downloads",
         St::Idle,
         {},
         90,
         false,
         S::Safe,
         7,
         "setup.dmg — downloaded file",
         "✅ PROBABLY — Not used in a while",
         "S17"},
        {"Downloads/setup.dmg",
         "Downloads",
         St::Idle,
         {},
         91,
         false,
         S::Safe,
         9,
         "setup.dmg — downloaded file",
         "✅ YES — Not opened in 3+ months",
         "S17",
         99,
         "You downloaded this 91 days ago and haven't opened it since. It's either a one-time download or something you forgot about."},
        {H + "/Downloads/gone.zip",
         "Downloads",
         St::Idle,
         {},
         {},
         false,
         S::Review,
         4,
         "gone.zip — downloaded file",
         "⚠️ RECENTLY USED — Check before cleaning",
         "R1",
         50,
         "Accessed 0 days ago. You may still be actively using this file."},
        {"Applications/Slack.app",
         "Applications",
         St::Slack,
         {},
         400,
         false,
         S::Review,
         2,
         "Slack.app — installed application",
         "🚫 NO — Currently running",
         "R4",
         0,
         "Slack.app is running right now. You can't remove a running application."},
        {"Applications/Slack.app",
         "Applications",
         St::Idle,
         {},
         30,
         false,
         S::Review,
         4,
         "Slack.app — installed application",
         "⚠️ RECENTLY USED — Keep it unless you're sure",
         "R4"},
        {"Applications/Slack.app",
         "Applications",
         St::Idle,
         {},
         31,
         false,
         S::Review,
         6,
         "Slack.app — installed application",
         "⚠️ PROBABLY SAFE — Not used in a while",
         "R4",
         {},
         "You haven't opened Slack.app in 31 days. If you don't remember why you have it, it's probably safe to remove."},
        {"Applications/Slack.app",
         "Applications",
         St::Idle,
         {},
         180,
         false,
         S::Review,
         6,
         "Slack.app — installed application",
         "⚠️ PROBABLY SAFE — Not used in a while",
         "R4"},
        {"Applications/Slack.app",
         "Applications",
         St::Idle,
         {},
         181,
         false,
         S::Safe,
         8,
         "Slack.app — installed application",
         "✅ YES — You haven't opened this in 6+ months",
         "S16",
         99,
         "You last opened Slack.app over 181 days ago. If you haven't needed it in 6 months, you don't need it. Re-download from App Store anytime.",
         "✓ Not opened in 181 days"},
        {"Applications/Docker.app",
         "Applications",
         St::Idle,
         {},
         181,
         false,
         S::Safe,
         8,
         "Docker.app — installed application",
         "✅ YES — You haven't opened this in 6+ months",
         "S1",
         99},
        {"Virtual Machines/Ubuntu.utm",
         "Virtual Machines",
         St::Idle,
         {},
         30,
         false,
         S::Review,
         3,
         "Ubuntu.utm — Virtual Machine disk image",
         "⚠️ ACTIVE — Recently used VM",
         "R4",
         {},
         "Used 30 days ago. This is an active virtual machine."},
        {"Virtual Machines/Ubuntu.utm",
         "Virtual Machines",
         St::Idle,
         {},
         31,
         false,
         S::Review,
         5,
         "Ubuntu.utm — Virtual Machine disk image",
         "⚠️ REVIEW — VM not used in 31 days",
         "R4"},
        {"Virtual Machines/Ubuntu.utm",
         "Virtual Machines",
         St::Idle,
         {},
         90,
         false,
         S::Review,
         5,
         "Ubuntu.utm — Virtual Machine disk image",
         "⚠️ REVIEW — VM not used in 90 days",
         "R4"},
        {"Virtual Machines/Ubuntu.utm",
         "Virtual Machines",
         St::Idle,
         {},
         91,
         false,
         S::Archive,
         7,
         "Ubuntu.utm — Virtual Machine disk image",
         "📦 ARCHIVE — VM not used in 3+ months",
         "A1",
         33,
         "",
         "✗ Recently accessed (91 days ago)"},
        {"Documents/proj",
         "Documents",
         St::Idle,
         {},
         180,
         true,
         S::Review,
         2,
         "proj — your personal files",
         "🚫 NO — This is your active data",
         "R4",
         {},
         "Accessed 180 days ago. This is your personal/work data. Keep it."},
        {"Documents/proj",
         "Documents",
         St::Idle,
         {},
         181,
         true,
         S::Archive,
         7,
         "proj — your personal files",
         "📦 ARCHIVE — Move to external drive",
         "A1",
         99,
         "",
         "✓ Not accessed in 181 days"},
        {"Documents/notes",
         "Documents",
         St::Idle,
         {},
         181,
         false,
         S::Archive,
         5,
         "notes — your personal files",
         "📦 ARCHIVE — Consider moving to external drive",
         "A1",
         66,
         "",
         "✓ Not accessed in 181 days"},
        {"Documents/notes",
         "Documents",
         St::Idle,
         {},
         365,
         false,
         S::Archive,
         5,
         "notes — your personal files",
         "📦 ARCHIVE — Consider moving to external drive",
         "A1"},
        {"Documents/notes",
         "Documents",
         St::Idle,
         {},
         366,
         false,
         S::Archive,
         6,
         "notes — your personal files",
         "📦 ARCHIVE — Not opened in over a year",
         "A1",
         {},
         "Not accessed in 366 days (over a year). Move to an external drive rather than deleting — this is your personal data."},
        {"Desktop/proj",
         "Desktop",
         St::Idle,
         {},
         366,
         true,
         S::Archive,
         7,
         "proj — your personal files",
         "📦 ARCHIVE — Move to external drive",
         "A1"},
        {"Documents/work", "Documents", St::Idle, walked(400, true, true), 400, false, S::Review, 2,
         "work — your personal files", "🚫 NO — Has uncommitted code changes", "R4"},
        {"Music/Logic Projects",
         "Music",
         St::Idle,
         {},
         181,
         false,
         S::Archive,
         6,
         "Logic Projects — Music library content",
         "📦 ARCHIVE — Old music project",
         "A1",
         {},
         "This Logic Pro project hasn't been opened in 181 days. Archive to external drive to free space."},
        {"Music/GarageBand and LOGIC",
         "Music",
         St::Idle,
         {},
         181,
         false,
         S::Archive,
         6,
         "GarageBand and LOGIC — Music library content",
         "📦 ARCHIVE — Old music project",
         "A1",
         {},
         "This GarageBand project hasn't been opened in 181 days. Archive to external drive to free space."},
        {"Music/Logic Projects",
         "Music",
         St::Idle,
         {},
         180,
         false,
         S::Review,
         3,
         "Logic Projects — Music library content",
         "⚠️ REVIEW — Music production project",
         "R4"},
        {"Music/Album",
         "Music",
         St::Idle,
         {},
         181,
         false,
         S::Review,
         5,
         "Album — Music library content",
         "⚠️ REVIEW — Not accessed in 6+ months",
         "R4"},
        {"Music/Album",
         "Music",
         St::Idle,
         {},
         10,
         false,
         S::Review,
         3,
         "Album — Music library content",
         "⚠️ ACTIVE — Your music library",
         "R4"},
    };
}

// Path and category alone do not identify a row, since the four rows for Docker's vms folder share
// both. The caller adds the state number for that reason.
std::string describe(const Case& c) { return c.path + " [" + c.category + "]"; }

// With start position 0, rfind can only match at the very beginning, so it does not search the
// rest of the string. A prefix longer than the string gives npos and hence false.
bool starts_with(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

// Confidence from the evidence marks, with the two rules whose marks and checks differ.
int confidence_from_marks(const std::string& rule, const std::vector<std::string>& evidence) {
    // The total starts as the number of evidence lines, one per check. Apart from R4, which
    // replaces the total below, the list must not be empty, since the total is the divisor.
    std::size_t passed = 0, total = evidence.size();
    for (const auto& line : evidence)
        if (starts_with(line, "✓ ")) ++passed;
    // Without this the result would come out too low. For a recent download with two lines, both
    // marked "✗", the marks alone give 0 of 2; counting the check behind the second line gives 1
    // of 2, the 50 that the "setup.dmg" row at 30 days expects.
    if (rule == "R1") passed += 1;  // "✗ Cannot be auto-regenerated" stands on an always-true check
    // Only the age check counts here, so R4 knows two outcomes. With "✓ Not modified in 90 days"
    // it is 1 of 1, which the cap turns into 99; with "✗ Recently modified" it is 0 of 1, so 0.
    if (rule == "R4") total = 1;  // "✗ Purpose not fully determined" is no check
    // The cast cuts the fraction off and does not round: 2 of 3 is 66.67 and becomes 66, 1 of 3
    // becomes 33. Rounding here or in the advisor alone would make the two disagree on every such
    // row that rounds up.
    const int pct = static_cast<int>(static_cast<double>(passed) / static_cast<double>(total) * 100.0);
    // Full marks give 100, which is lowered to 99, so the advisor never claims certainty. 3 of 4
    // stays at 75.
    return std::min(pct, 99);
}

// Compares the fields that belong to the first stage before and after the second one ran. The
// second stage may add to an item but must not revise its verdict, texts or command. A new field
// that analyze_path fills belongs in this list.
void expect_first_stage_kept(const ItemIntel& a, const ItemIntel& b) {
    EXPECT_EQ(a.safety, b.safety);
    EXPECT_EQ(a.safety_score, b.safety_score);
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.impact, b.impact);
    EXPECT_EQ(a.recovery_method, b.recovery_method);
    EXPECT_EQ(a.owner, b.owner);
    EXPECT_EQ(a.verdict, b.verdict);
    EXPECT_EQ(a.verdict_reason, b.verdict_reason);
    EXPECT_EQ(a.depends_on, b.depends_on);
    EXPECT_EQ(a.clean_command, b.clean_command);
}

// The counterpart of the check above: right after analyze_path the fields of the second stage must
// still be untouched. Together the two functions draw the line between the stages, so moving a
// field from one stage to the other means moving it between these lists as well.
void expect_first_stage_only(const ItemIntel& a) {
    // All ten fields share one expectation, so a failure says that one of them was filled early,
    // but not which one.
    EXPECT_TRUE(a.recommendation.empty() && a.action_label.empty() && a.risk_level.empty() &&
                a.time_to_rebuild.empty() && a.side_effects.empty() && a.why_here.empty() && a.reasoning.empty() &&
                a.evidence.empty() && a.why_recommended.empty() && a.what_if_wrong.empty());
    EXPECT_EQ(a.confidence, 0);
    // Every rule gives a score of at least 1, so a zero would mean that the item left the first
    // stage without any rule having set it.
    EXPECT_NE(a.safety_score, 0);
}

// Gathers every text of an item so that one loop can look for leftover placeholders. A new text
// field has to be added here, or an unfilled "{}" in it goes unnoticed.
std::vector<std::string> all_texts(const ItemIntel& i) {
    std::vector<std::string> out = {i.description,  i.impact,          i.recovery_method, i.owner,
                                    i.verdict,      i.verdict_reason,  i.clean_command,   i.recommendation,
                                    i.action_label, i.risk_level,      i.time_to_rebuild, i.side_effects,
                                    i.why_here,     i.why_recommended, i.what_if_wrong};
    // The braces hold pointers, so the three lists are not copied just to be read. This works
    // because all three have the same type; a list of another element type would need its own
    // insert.
    for (const auto* list : {&i.depends_on, &i.reasoning, &i.evidence})
        out.insert(out.end(), list->begin(), list->end());
    return out;
}

}  // namespace

// Each row goes through analyze_path and then fill_advisor_fields with the same inputs. First come
// the values written in the row, then conditions that must hold whatever the row says. Most checks
// are EXPECT, so one bad row does not hide the others.
TEST(AdvisorTable, PathsGetTheirRuleAndEveryVerdictIsWellFormed) {
    // One folder serves all rows, so several rows use the same path in turn, such as
    // "Downloads/setup.dmg" at 30, 31, 90 and 91 days. Each row has to reset its own path before
    // using it.
    TempDir dir;
    const std::set<std::string> recommendations = {"Clean", "Archive", "Review First", "Do Not Touch"};
    // The empty label is a valid value and stands for an item without a button. Which items may
    // have it is checked further down, against the recommendation.
    const std::set<std::string> action_labels = {"Clean Cache", "Remove", "Archive Project", ""};
    const std::set<std::string> risk_levels = {"Critical", "High", "Medium", "Low", "None"};

    for (const auto& c : cases()) {
        // The trace lives until the end of the loop body and is attached to each failure in
        // between, including those raised inside the helper functions, whose own line numbers
        // would not tell the row.
        SCOPED_TRACE(describe(c) + " state " + std::to_string(static_cast<int>(c.state)));
        std::string path = c.path;
        // Only rows with an access age touch the disk. The others pass their path on as written,
        // and for most of them nothing has to exist there.
        if (c.access_days) {
            // A row with an access age must have a relative path. In std::filesystem an absolute
            // right-hand side replaces the left one, and the line below deletes whatever comes
            // out, so such a row could reach beyond the temporary folder.
            const fs::path p = dir / c.path;
            // Removes what an earlier row left at this path, including a ".git" folder, which
            // would otherwise change the verdict of a row that expects plain files.
            fs::remove_all(p);
            // ".app" and ".utm" have an extension but are bundles, which are folders on macOS, so
            // they are created as folders. A new row for another kind of bundle needs its
            // extension added here, or it becomes a one-byte file.
            if (p.extension().empty() || p.extension() == ".app" || p.extension() == ".utm") fs::create_directories(p);
            else write_file(p, "x");
            if (c.git) fs::create_directories(p / ".git");
            // Ageing comes last because creating ".git" changes the folder's modification time.
            // Done earlier, the folder would look as if it had been used today. Both arguments
            // take the row's age, so no second, younger date can influence the result.
            age_days(p, *c.access_days, *c.access_days);
            // The advisor now sees the whole temporary path, and its path rules read all of it.
            // The first row shows that "/bin/" in the middle of a path is enough for Protected, so
            // the temporary folder must not lie below such a name.
            path = p.string();
        }
        const SystemState state = state_of(c.state);
        // Points into the row itself, which lives as long as the loop, because the range-for keeps
        // the vector returned by cases(). Null tells the advisor that no walk was made, which
        // differs from a walk without a date.
        const DirScanResult* walk = c.walk ? &*c.walk : nullptr;

        // The result is const and is compared again after the second stage, so it must stay a
        // separate object and not be filled in place.
        const ItemIntel first = scanner::analyze_path(path, c.category, state, walk);
        EXPECT_EQ(first.safety, c.safety);
        EXPECT_EQ(first.safety_score, c.score);
        EXPECT_EQ(first.description, c.description);
        EXPECT_EQ(first.verdict, c.verdict);
        if (!c.reason.empty()) {
            EXPECT_EQ(first.verdict_reason, c.reason);
        }
        // Has to look at the first result: in the completed item these fields are filled.
        expect_first_stage_only(first);

        const ItemIntel done = scanner::fill_advisor_fields(first, path, c.category, state, walk);
        expect_first_stage_kept(first, done);

        // Builds the same facts from the same four inputs so that the test can ask for the rule
        // directly. The finished item carries the rule's texts but not its label.
        const scanner::advisor_detail::Facts facts(path, c.category, state, walk);
        // The choice depends on the class as well as on the facts: the same Docker folder gives S1
        // when Safe and R4 when Review. The safety therefore comes from the finished item and not
        // from the row, so a wrong class shows up here too.
        const auto& rule = scanner::advisor_detail::completion_rule(done.safety, facts);
        EXPECT_EQ(rule.label, c.completion);
        // Ties the label to what the item really received. Without these two comparisons the label
        // could be right while the second stage had used the texts of another rule.
        EXPECT_EQ(done.recommendation, rule.recommendation);
        EXPECT_EQ(done.time_to_rebuild, rule.time_to_rebuild);
        if (c.confidence) {
            EXPECT_EQ(done.confidence, *c.confidence);
        }
        if (!c.evidence0.empty()) {
            // ASSERT, because the next line reads the first element and must not do so on an empty
            // list. If it fails, it ends the whole test and the remaining rows are not run.
            ASSERT_FALSE(done.evidence.empty());
            EXPECT_EQ(done.evidence[0], c.evidence0);
        }

        // Checks that hold for every row.
        for (const auto& text : all_texts(done)) EXPECT_EQ(text.find("{}"), std::string::npos) << text;
        // At least two lines are needed for the user to see more than one ground for the advice;
        // the worked confidences follow from this range, such as 3 of 4 for 75, 2 of 3 for 66 and
        // 1 of 2 for 50.
        EXPECT_GE(done.evidence.size(), 2u);
        EXPECT_LE(done.evidence.size(), 4u);
        // The mark and the space after it are what confidence_from_marks counts. A line with
        // another mark would count as failed there, so the form is checked on its own.
        for (const auto& line : done.evidence) EXPECT_TRUE(starts_with(line, "✓ ") || starts_with(line, "✗ ")) << line;
        EXPECT_TRUE(recommendations.count(done.recommendation)) << done.recommendation;
        EXPECT_TRUE(action_labels.count(done.action_label)) << done.action_label;
        EXPECT_TRUE(risk_levels.count(done.risk_level)) << done.risk_level;
        // Holds in both directions: a protected item must not offer an action, and any other item
        // must offer one. Leaving out a label by mistake is caught just like giving one to a
        // system file.
        EXPECT_EQ(done.action_label.empty(), done.recommendation == "Do Not Touch");
        // Checks the number in every row, also where the row gives none. It recomputes the value
        // from the displayed lines, so the percentage and the marks shown to the user cannot drift
        // apart.
        EXPECT_EQ(done.confidence, confidence_from_marks(rule.label, done.evidence));
        EXPECT_LE(done.confidence, 99);
        EXPECT_FALSE(done.why_here.empty());
        EXPECT_FALSE(done.what_if_wrong.empty());
        EXPECT_GE(done.reasoning.size(), 2u);
        // Safety scores stay within their class's range.
        switch (done.safety) {
            // The ranges overlap on purpose of the rows: 2 fits Protected and Review, and 7 fits
            // Safe, Review and Archive. A rule that scores outside its class's range fails here
            // even if its row was written with the same wrong score.
            case Safety::Protected: EXPECT_TRUE(done.safety_score >= 1 && done.safety_score <= 2); break;
            case Safety::Safe: EXPECT_TRUE(done.safety_score >= 7 && done.safety_score <= 10); break;
            case Safety::Review: EXPECT_TRUE(done.safety_score >= 2 && done.safety_score <= 7); break;
            case Safety::Archive: EXPECT_TRUE(done.safety_score >= 5 && done.safety_score <= 7); break;
        }
    }
}

// Covers texts that the table does not hold, such as impact, dependencies, commands and the risk
// level. Where only first-stage fields are compared, analyze_path is called alone.
TEST(AdvisorTable, FixedTextsOfSomeRules) {
    // Enough for most of the items below, since their rules do not depend on a running app; only
    // the Docker log needs another state.
    const SystemState idle = state_of(St::Idle);
    // The registry host fills rule 19 and S5.
    auto cargo = scanner::fill_advisor_fields(scanner::analyze_path(H + "/.cargo/registry", "Developer", idle, nullptr),
                                              H + "/.cargo/registry", "Developer", idle, nullptr);
    // The impact comes from the first stage and why_here from the second, and both name the host.
    // Checking one of them would leave the other's placeholder values untested.
    EXPECT_EQ(cargo.impact,
              "None. Your projects are untouched. Cargo re-downloads crates from crates.io on next build.");
    EXPECT_EQ(cargo.why_here,
              "Cargo downloads crate source code from crates.io. This is the local cache of those downloads.");
    EXPECT_EQ(cargo.depends_on, std::vector<std::string>{"Rust projects"});
    EXPECT_EQ(cargo.clean_command, "cargo cache --autoclean");

    auto npm = scanner::analyze_path(H + "/.npm/_cacache", "Developer", idle, nullptr);
    EXPECT_EQ(npm.depends_on, (std::vector<std::string>{"npm", "Node.js projects"}));
    EXPECT_EQ(npm.clean_command, "npm cache clean --force");

    auto sys = scanner::fill_advisor_fields(scanner::analyze_path("/usr/local/x", "Drill-down", idle, nullptr),
                                            "/usr/local/x", "Drill-down", idle, nullptr);
    // "/usr/local/x" is recognised by its path even under the "Drill-down" category. Recovery and
    // dependencies are first-stage texts, while what_if_wrong and the action label need the second
    // stage, so this item runs through both.
    EXPECT_EQ(sys.recovery_method, "Requires full macOS reinstallation from Recovery Mode (⌘+R on boot)");
    EXPECT_EQ(sys.depends_on, std::vector<std::string>{"macOS"});
    EXPECT_EQ(sys.what_if_wrong, "N/A — Veltrane will not allow removal of this item.");
    EXPECT_EQ(sys.action_label, "");

    // The warning sign keeps its variation selector.
    auto unknown = scanner::analyze_path(H + "/x", "Drill-down", idle, nullptr);
    // Written with escapes because a lost selector is hard to see on screen, and two pasted
    // literals lacking it would still agree. The space after the last escape of each group is
    // needed: a hex escape takes in every hex digit that follows it.
    EXPECT_EQ(unknown.verdict, "\xE2\x9A\xA0\xEF\xB8\x8F REVIEW \xE2\x80\x94 Unknown purpose");

    // Docker's third reasoning line and risk follow docker_has_containers.
    const SystemState busy = state_of(St::DockerBusy);
    // A log folder with Docker in its name is judged by two different rules. The first stage sees
    // logs and calls them Safe with a score of 10, the second picks the Docker rule S1. In the
    // busy state this gives Docker's warnings on an item that is still Safe.
    auto logs =
        scanner::fill_advisor_fields(scanner::analyze_path(H + "/Library/Logs/Docker", "System Data", busy, nullptr),
                                     H + "/Library/Logs/Docker", "System Data", busy, nullptr);
    EXPECT_EQ(logs.risk_level, "Low");
    // at() throws when there are fewer than three lines, which the test framework reports as a
    // failure of this test, whereas an index out of range would be undefined.
    EXPECT_EQ(logs.reasoning.at(2), "Active containers detected — stop them first");
    // The last evidence line also fails while containers exist. Together with "✗ Active containers
    // detected" it explains the 50 in the table's row for Docker's logs, since half of the marks
    // are then missing.
    EXPECT_EQ(logs.evidence.back(), "✗ Containers depend on this data");
    EXPECT_EQ(
        logs.impact,
        "None. Logs are historical records for debugging. Deleting them affects nothing about how your apps work.");

    // The owner follows the extension, but the dependency does not: a ".vmwarevm" bundle gets the
    // general owner and still lists "UTM app".
    auto vm = scanner::analyze_path(H + "/VMs/win.vmwarevm", "Virtual Machines", idle, nullptr);
    EXPECT_EQ(vm.owner, "Virtual Machine");
    EXPECT_EQ(vm.depends_on, std::vector<std::string>{"UTM app"});
    // The capital letters check that the extension is compared without regard to case.
    EXPECT_EQ(scanner::analyze_path(H + "/VMs/a.UTM", "Virtual Machines", idle, nullptr).owner, "UTM");

    // "Media" takes the attachment branch just like "Attachments" in the table, and not the one
    // for "chat.db", so its impact text promises that conversations remain.
    auto msg = scanner::analyze_path(H + "/Library/Messages/Media", "Messages", idle, nullptr);
    EXPECT_EQ(msg.impact,
              "Attachments (photos/videos sent to you) are removed from Messages. Text conversations remain.");
    EXPECT_EQ(msg.depends_on, (std::vector<std::string>{"Messages.app", "iCloud"}));
}

// Tests fill() directly, because the table can only show that no "{}" is left over, not how the
// values were put in.
TEST(AdvisorTexts, PlaceholdersFilledInOnePass) {
    // Each "{}" takes the next value; a value holding "{}" is not filled again, and once the
    // values run out the rest of the template stands as written.
    using scanner::advisor_detail::Facts;
    using scanner::advisor_detail::Tx;
    using scanner::advisor_detail::Val;
    const SystemState state;
    // The last part of the path becomes the item name, so a "{}" in the folder's name ends up
    // inside a value. A user may name a folder like this, and it must come out unchanged.
    const std::string path = "/Users/me/odd {} name", category = "Downloads";
    const Facts facts(path, category, state, nullptr);
    // Hides the table's Case inside this test; the two have nothing in common but the name.
    struct Case {
        Tx tx;
        std::string want;
    };
    // The second entry tells one pass from repeated searching. Starting over from the front after
    // each value would find the "{}" inside the name and give "odd Downloads name in {}". The
    // others cover a value too many, neighbouring placeholders, a value too few, a lone brace at
    // the end, where looking one character ahead must stop, and an empty template.
    const std::vector<Case> cases = {
        {{"no placeholder", {Val::ItemName}}, "no placeholder"},
        {{"{} in {}", {Val::ItemName, Val::Category}}, "odd {} name in Downloads"},
        {{"{}{}", {Val::Category, Val::Category}}, "DownloadsDownloads"},
        {{"{} then {} and {}", {Val::Category}}, "Downloads then {} and {}"},
        {{"ends with {", {Val::Category}}, "ends with {"},
        {{"", {Val::Category}}, ""},
    };
    // Prints the template on failure, since the entries have no names and the result alone may not
    // show which one it came from.
    for (const auto& c : cases) EXPECT_EQ(facts.fill(c.tx), c.want) << c.tx.text;
}
