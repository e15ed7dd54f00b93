// First stage of the advisor as a table: what a path is, how safe it is to remove, and
// the six texts that say so. Rules are tried top to bottom; the first whose condition
// holds decides, and inside it the first variant whose condition holds. "P" below is the
// lowered path, "D" the walk's age (days since the newest modification), "A" the access age.
#include <string>

#include "scanner/advisor_tables.h"

namespace scanner::advisor_detail {

namespace {

// Shared verdict of the variants that ask for no step beforehand, such as quitting an app or
// stopping containers. A new wording here reaches all of them, but not the similar verdicts
// written out in place, such as the one for old Xcode archives. The path table copies this
// constant when path_rules() is first called, so that call has to come after this file's constants
// are initialized, as a call made from main onward does.
const Text kYesCleanNow = t("✅ YES — Clean it now");

// Builds the table that judges by path alone. Order is part of the meaning: the Protected rules 1
// to 5 stand first, so that a cache folder inside protected data is not offered for cleaning.
// "/library/application support/com.apple.x/caches/y" fits rules 5 and 9, and 5 wins.
// "/library/caches/com.apple.x/y" meets just the first of rule 5's two conditions and goes on to
// rule 9. Conditions in one list must hold together, while the strings inside one path_has are
// alternatives. They are compared with the lowered path, so a new one must be in lower case.
std::vector<ClassRule> make_path_rules() {
    using S = Safety;
    // Variants run from special to general and end with one that has no condition, which
    // analyze_path() also takes as its default. Rule 8 shows why their order matters: Docker not
    // running is tested first, so the later variants can say that it is running; active containers
    // come next and give Review 5, ahead of volumes with Safe 8, so a machine with both is told to
    // stop its containers. Members left out, such as depends_on or clean_command, stay empty, and
    // those given must follow the order of their declaration, as C++ demands of designated
    // initializers.
    std::vector<ClassRule> r;

    // 1: core system files.
    r.push_back({
        .label = "1",
        .when = {path_has({"/system/", "/usr/", "/bin/", "/sbin/"})},
        .description = t("macOS system file — required for your computer to boot"),
        .impact = t("YOUR MAC WILL NOT START. This is a core operating system file."),
        .recovery_method = t("Requires full macOS reinstallation from Recovery Mode (⌘+R on boot)"),
        .owner = t("macOS"),
        .depends_on = {"macOS"},
        .variants = {{.when = {},
                      .safety = S::Protected,
                      .score = 1,
                      .verdict = t("🚫 DO NOT DELETE"),
                      .verdict_reason = t("This is a core macOS system file. Deleting it will break your computer.")}},
    });

    // 2: SSH keys.
    r.push_back({
        .label = "2",
        .when = {path_has({".ssh"})},
        .description = t("SSH keys — your identity for GitHub, servers, and remote access"),
        .impact =
            t("You will be LOCKED OUT of GitHub, all remote servers, and any service using SSH key authentication."),
        .recovery_method = t(
            "You must generate new keys and manually re-add them to every service. Some access may be permanently lost."),
        .owner = t("SSH / Git / Your servers"),
        .variants = {{.when = {},
                      .safety = S::Protected,
                      .score = 1,
                      .verdict = t("🚫 DO NOT DELETE"),
                      .verdict_reason =
                          t("These are your authentication keys. Deleting them locks you out of remote services.")}},
    });

    // 3: GPG keys.
    r.push_back({
        .label = "3",
        .when = {path_has({".gnupg"})},
        .description = t("GPG encryption keys — used for signing and encrypting"),
        .impact = t("Any GPG-encrypted files become PERMANENTLY UNREADABLE. Git commit signing breaks."),
        .recovery_method = t("Cannot recover private keys. Encrypted data is lost forever."),
        .owner = t("GPG / Git"),
        .variants =
            {{.when = {},
              .safety = S::Protected,
              .score = 1,
              .verdict = t("🚫 DO NOT DELETE"),
              .verdict_reason = t(
                  "Private encryption keys cannot be regenerated. You will lose access to encrypted data permanently.")}},
    });

    // 4: the keychain.
    r.push_back({
        .label = "4",
        .when = {path_has({"keychain"})},
        .description = t("macOS Keychain — stores ALL your passwords and certificates"),
        .impact = t("Every saved password gone: WiFi, websites, app licenses, certificates, Apple ID tokens."),
        .recovery_method = t("Cannot recover. Every password must be manually re-entered or reset."),
        .owner = t("macOS"),
        .variants = {{.when = {},
                      .safety = S::Protected,
                      .score = 1,
                      .verdict = t("🚫 DO NOT DELETE"),
                      .verdict_reason = t("This contains all your saved passwords. There is no way to recover them.")}},
    });

    // 5: Apple's own application data and preferences.
    r.push_back({
        .label = "5",
        .when = {path_has({"com.apple."}), path_has({"/application support/", "/preferences/"})},
        .description = t("Apple system data — {}", {Val::ItemName}),
        .impact = t("May break built-in macOS features (iCloud, Mail, Messages, etc.)"),
        .recovery_method = t("Some regenerates on reboot, some requires macOS reset."),
        .owner = t("macOS / Apple"),
        .variants = {{.when = {},
                      .safety = S::Protected,
                      .score = 2,
                      .verdict = t("🚫 DO NOT DELETE"),
                      .verdict_reason = t("Apple system data. macOS depends on this for core functionality.")}},
    });

    // 6: Xcode build cache.
    r.push_back({
        .label = "6",
        .when = {path_has({"deriveddata"})},
        .description = t("Xcode build cache — compiled code and indexes. NOT your source code."),
        .impact = t(
            "None. Your projects and source code are untouched. First build after cleaning takes 2-5 minutes instead of seconds."),
        .recovery_method = t("Automatic. Open any project in Xcode and it rebuilds instantly. No action needed."),
        .owner = t("Xcode"),
        .variants =
            {
                {.when = {is(Is::XcodeRunning)},
                 .safety = S::Safe,
                 .score = 10,
                 .verdict = t("✅ YES — Clean it (close Xcode first)"),
                 .verdict_reason = t(
                     "Xcode is currently open. Close it first, then clean. It rebuilds in 2-5 minutes on next open.")},
                {.when = {},
                 .safety = S::Safe,
                 .score = 10,
                 .verdict = kYesCleanNow,
                 .verdict_reason = t(
                     "Xcode is not running. This is purely build cache. It rebuilds automatically next time you compile. Zero data loss.")},
            },
    });

    // 7: a project's installed npm packages.
    r.push_back({
        .label = "7",
        .when = {path_has({"node_modules"})},
        .description = t("Downloaded JavaScript packages — NOT your code, just library copies"),
        .impact = t(
            "None. Your source code, your work, your configs — all untouched. These are just downloaded copies of open-source libraries."),
        .recovery_method =
            t("Run 'npm install' in the project folder. Takes 10-30 seconds. Everything comes back identical."),
        .owner = t("npm / Node.js"),
        .variants =
            {{.when = {},
              .safety = S::Safe,
              .score = 10,
              .verdict = kYesCleanNow,
              .verdict_reason = t(
                  "These are downloaded library copies. Your code is separate. 'npm install' restores everything in seconds.")}},
    });

    // 8: Docker data, judged by what Docker is doing.
    r.push_back({
        .label = "8",
        .when = {path_has({"docker"}), path_has({"overlay", "/data/", "com.docker.docker"})},
        .description = t("Docker container images, layers, and build cache"),
        .impact = either({is(Is::DockerContainers)}, {"Active containers will be destroyed. Stop them first."},
                         {"None. No containers are running. Images re-download automatically when needed."}),
        .recovery_method = t("'docker pull <image>' re-downloads any image. 'docker compose up' rebuilds your stack."),
        .owner = t("Docker Desktop"),
        .variants =
            {
                {.when = {is_not(Is::DockerRunning)},
                 .safety = S::Safe,
                 .score = 10,
                 .verdict = kYesCleanNow,
                 .verdict_reason = t(
                     "Docker is not running. This is all cached data. When you start Docker again, it re-downloads what it needs.")},
                {.when = {is(Is::DockerContainers)},
                 .safety = S::Review,
                 .score = 5,
                 .verdict = t("⚠️ STOP CONTAINERS FIRST"),
                 .verdict_reason = t(
                     "Docker has running containers RIGHT NOW. Stop them first with 'docker stop $(docker ps -q)' then clean. Or run 'docker system prune -a' to clean only unused data.")},
                {.when = {is(Is::DockerVolumes)},
                 .safety = S::Safe,
                 .score = 8,
                 .verdict = t("✅ YES — But run 'docker system prune -a' instead"),
                 .verdict_reason = t(
                     "Docker is running but no containers are active. You have named volumes (may contain database data). Use 'docker system prune -a' to safely clean only unused data.")},
                {.when = {},
                 .safety = S::Safe,
                 .score = 9,
                 .verdict = kYesCleanNow,
                 .verdict_reason = t(
                     "Docker is running but nothing is active — no containers, no important volumes. This is all just cached layers taking up space.")},
            },
    });

    // 9: application caches. "Walk age present and at most 30" is D (999 when absent) <= 30.
    r.push_back({
        .label = "9",
        .when = {path_has({"/caches/"})},
        .description = t("Temporary cache for {} — speeds up the app but contains no personal data", {Val::AppName}),
        .impact = t(
            "{} may take a few extra seconds to start next time while it rebuilds its cache. All your settings, logins, and data are stored elsewhere.",
            {Val::AppName}),
        .recovery_method = t("Automatic. Just open {}. It rebuilds its own cache. You do nothing.", {Val::AppName}),
        .owner = t("{}", {Val::AppName}),
        .variants =
            {
                {.when = {age_at_most(Val::WalkAge999, 30), is(Is::AppRunning)},
                 .safety = S::Safe,
                 .score = 9,
                 .verdict = t("✅ YES — But quit the app first"),
                 .verdict_reason =
                     t("{} is currently running. Quit it first, then clean. Cache rebuilds next time you open it.",
                       {Val::AppName})},
                {.when = {age_at_most(Val::WalkAge999, 30)},
                 .safety = S::Safe,
                 .score = 9,
                 .verdict = kYesCleanNow,
                 .verdict_reason = t(
                     "{} is not running. This cache regenerates automatically next time you open the app. Zero data loss.",
                     {Val::AppName})},
                {.when = {},
                 .safety = S::Safe,
                 .score = 9,
                 .verdict = kYesCleanNow,
                 .verdict_reason = t(
                     "This cache hasn't been updated in {} days. The app hasn't needed it. It regenerates if the app ever needs it again.",
                     {Val::WalkAge999})},
            },
    });

    // 10: log files.
    r.push_back({
        .label = "10",
        .when = {path_has({"/logs/"})},
        .description = t("Log files from {} — text records of past activity", {Val::AppName}),
        .impact = t(
            "None. Logs are historical records for debugging. Deleting them affects nothing about how your apps work."),
        .recovery_method = t(
            "New logs are created fresh automatically. Old logs are never needed unless you're debugging a past issue."),
        .owner = t("{}", {Val::AppName}),
        .variants =
            {{.when = {},
              .safety = S::Safe,
              .score = 10,
              .verdict = kYesCleanNow,
              .verdict_reason =
                  t("Log files are purely historical text. They affect nothing. Apps create new ones automatically.")}},
    });

    // 11: the Trash.
    r.push_back({
        .label = "11",
        .when = {path_has({".trash"})},
        .description = t("Files you already deleted — waiting in Trash for final removal"),
        .impact = t("None. You already decided to delete these. This just makes it permanent."),
        .recovery_method = t("Use Recovery Vault to keep them accessible for 7-30 more days if you're not sure."),
        .owner = t("You"),
        .clean_command = "rm -rf ~/.Trash/*",
        .variants =
            {{.when = {},
              .safety = S::Safe,
              .score = 9,
              .verdict = kYesCleanNow,
              .verdict_reason =
                  t("You already deleted these files. They're sitting in Trash doing nothing but wasting space.")}},
    });

    // 12: build output of a Cargo project.
    r.push_back({
        .label = "12",
        .when = {path_has({"/target/debug", "/target/release"})},
        .description = t("Rust compiled output — binary files generated from your source code"),
        .impact = t(
            "None. Your source code (.rs files) is untouched. Next 'cargo build' recompiles (1-5 min for large projects)."),
        .recovery_method = t("Run 'cargo build' in the project. Everything recompiles from your source code."),
        .owner = t("Rust / Cargo"),
        .variants =
            {{.when = {},
              .safety = S::Safe,
              .score = 10,
              .verdict = kYesCleanNow,
              .verdict_reason = t(
                  "These are compiled binaries, not your code. Your .rs source files are in a completely different location. 'cargo build' recreates these.")}},
    });

    // 13: package build folders.
    r.push_back({
        .label = "13",
        .when = {path_has({"/.build/"})},
        .description = t("Swift Package Manager build cache — compiled dependencies"),
        .impact = t("None. Source code untouched. Rebuilds automatically on next compile."),
        .recovery_method = t("Run 'swift build' or open in Xcode. Automatic."),
        .owner = t("Swift / SPM"),
        .variants = {{.when = {},
                      .safety = S::Safe,
                      .score = 10,
                      .verdict = kYesCleanNow,
                      .verdict_reason = t("Build cache only. Your Swift source code is separate and untouched.")}},
    });

    // 14: CocoaPods cache.
    r.push_back({
        .label = "14",
        .when = {path_has({"cocoapods"})},
        .description = t("CocoaPods cache — downloaded iOS library copies"),
        .impact = t("None. Your Podfile still exists. Run 'pod install' and everything comes back."),
        .recovery_method = t("Run 'pod install' in your project. Takes 1-2 minutes."),
        .owner = t("CocoaPods"),
        .variants =
            {{.when = {},
              .safety = S::Safe,
              .score = 10,
              .verdict = kYesCleanNow,
              .verdict_reason = t(
                  "Cached library downloads. Your project's Podfile defines what to re-download. Nothing personal in here.")}},
    });

    // 15: npm's download cache.
    r.push_back({
        .label = "15",
        .when = {path_has({"/.npm/", "/_cacache"})},
        .description = t("npm's global download cache — copies of every package you've ever installed"),
        .impact = t(
            "None. This is npm's internal cache to speed up installs. Removing it just means slightly slower next install."),
        .recovery_method = t("Automatic. npm rebuilds this cache as you install packages. No manual action needed."),
        .owner = t("npm"),
        .depends_on = {"npm", "Node.js projects"},
        .clean_command = "npm cache clean --force",
        .variants =
            {{.when = {},
              .safety = S::Safe,
              .score = 10,
              .verdict = kYesCleanNow,
              .verdict_reason = t(
                  "This is npm's internal speed cache. It contains nothing unique — just copies of packages from the internet.")}},
    });

    // 16: Yarn's package cache.
    r.push_back({
        .label = "16",
        .when = {path_has({"/.yarn/cache", "/yarn/cache"})},
        .description = t("Yarn package cache — offline copies of JavaScript packages"),
        .impact = t("None. Yarn re-downloads packages on next install. Slightly slower installs until cache rebuilds."),
        .recovery_method = t("Automatic. Yarn rebuilds cache on next 'yarn install'."),
        .owner = t("Yarn"),
        .depends_on = {"Yarn"},
        .clean_command = "yarn cache clean",
        .variants =
            {{.when = {},
              .safety = S::Safe,
              .score = 10,
              .verdict = kYesCleanNow,
              .verdict_reason =
                  t("Downloaded package copies. Nothing unique. Yarn re-downloads from the internet as needed.")}},
    });

    // 17: Gradle cache.
    r.push_back({
        .label = "17",
        .when = {path_has({"/.gradle/"})},
        .description = t("Gradle build cache — Java/Android compiled artifacts and dependencies"),
        .impact = t("None. Source code untouched. Android Studio re-downloads and recompiles on next build."),
        .recovery_method = t("Open project in Android Studio or run 'gradle build'. Everything rebuilds."),
        .owner = t("Gradle / Android Studio"),
        .variants = {{.when = {},
                      .safety = S::Safe,
                      .score = 9,
                      .verdict = kYesCleanNow,
                      .verdict_reason =
                          t("Build cache and downloaded dependencies. Your Java/Kotlin source code is separate.")}},
    });

    // 18: bytecode caches.
    r.push_back({
        .label = "18",
        .when = {path_has({"__pycache__"})},
        .description = t("Python bytecode cache — pre-compiled .pyc files"),
        .impact = t("None. Python recreates these instantly when you run any script."),
        .recovery_method = t("Automatic. Python regenerates .pyc files on next run. Instant."),
        .owner = t("Python"),
        .variants =
            {{.when = {},
              .safety = S::Safe,
              .score = 10,
              .verdict = kYesCleanNow,
              .verdict_reason =
                  t("Bytecode cache. Python recreates these in milliseconds. They exist only to speed up imports.")}},
    });

    // 19: Cargo's download registry.
    r.push_back({
        .label = "19",
        .when = {path_has({".cargo/registry"})},
        .description = t("Cargo's crate registry — downloaded Rust package source code"),
        .impact = t("None. Your projects are untouched. Cargo re-downloads crates from " +
                    std::string(kCargoRegistryHost) + " on next build."),
        .recovery_method = t("Automatic. Cargo downloads needed crates on next 'cargo build'. Internet required."),
        .owner = t("Rust / Cargo"),
        .depends_on = {"Rust projects"},
        .clean_command = "cargo cache --autoclean",
        .variants =
            {{.when = {},
              .safety = S::Safe,
              .score = 10,
              .verdict = kYesCleanNow,
              .verdict_reason =
                  t("Downloaded crate source code from the internet. Nothing unique. Cargo re-fetches on demand.")}},
    });

    // 20: iOS simulators.
    r.push_back({
        .label = "20",
        .when = {path_has({"coresimulator"})},
        .description = t("iOS Simulator runtimes and device data — test devices for iOS development"),
        .impact =
            t("You'll need to re-download simulator runtimes from Apple (5-8GB each). No source code is affected."),
        .recovery_method = t("Xcode > Settings > Platforms > Download. Takes 10-20 min per runtime on fast internet."),
        .owner = t("Xcode"),
        .variants =
            {
                {.when = {is(Is::XcodeRunning)},
                 .safety = S::Review,
                 .score = 7,
                 .verdict = t("⚠️ CLOSE XCODE FIRST"),
                 .verdict_reason =
                     t("Xcode is currently open and may be using simulator data. Close Xcode, then clean.")},
                {.when = {},
                 .safety = S::Review,
                 .score = 7,
                 .verdict = t("✅ YES — Clean it (but expect re-downloads)"),
                 .verdict_reason = t(
                     "Simulator runtimes will need to be re-downloaded (5-8GB per iOS version). If you do iOS development, this takes time but causes no data loss.")},
            },
    });

    // 21: Xcode archives; D is 0 when absent.
    r.push_back({
        .label = "21",
        .when = {path_has({"xcode"}), path_has({"archives"})},
        .description = t("Xcode Archives — compiled app bundles for App Store submission"),
        .impact = t(
            "If you publish to the App Store, you lose the ability to debug crashes from these specific builds. Source code is NOT affected."),
        .recovery_method = t("Rebuild from source: Product > Archive in Xcode. Takes 5-10 minutes."),
        .owner = t("Xcode"),
        .variants =
            {
                {.when = {age_over(Val::WalkAge0, 90)},
                 .safety = S::Safe,
                 .score = 8,
                 .verdict = t("✅ YES — Clean it"),
                 .verdict_reason = t(
                     "These archives are {} days old. If you haven't submitted to the App Store recently, they're just taking up space. You can rebuild from source anytime.",
                     {Val::WalkAge0})},
                {.when = {},
                 .safety = S::Review,
                 .score = 5,
                 .verdict = t("⚠️ KEEP if you submit to App Store"),
                 .verdict_reason = t(
                     "These are recent builds. If you submit iOS/Mac apps to the App Store, you may need these for crash symbolication. If you don't publish apps, clean them.")},
            },
    });

    // 22: application data in Application Support; D is 0 when absent.
    r.push_back({
        .label = "22",
        .when = {path_has({"/application support/"})},
        .description = t("{} — stores login sessions, preferences, and local data", {Val::AppName}),
        .impact =
            t("{} will reset to a fresh state. You'll need to log in again and redo any preferences.", {Val::AppName}),
        .recovery_method =
            t("Re-open {} and log in again. Preferences need to be manually reconfigured.", {Val::AppName}),
        .owner = t("{}", {Val::AppName}),
        .variants =
            {
                {.when = {name_has({"crashreporter", "caches", "crashpad", "gpuinfo"})},
                 .safety = S::Safe,
                 .score = 9,
                 .verdict = kYesCleanNow,
                 .verdict_reason = t("Crash/diagnostic data only. Contains no personal settings or files."),
                 .description = t("Crash/diagnostic data for {} — not user data", {Val::AppName}),
                 .impact = t("None. This is crash reporting data, not your settings or files."),
                 .recovery_method = t("Regenerates automatically if the app crashes again.")},
                {.when = {is(Is::AppRunning)},
                 .safety = S::Review,
                 .score = 3,
                 .verdict = t("🚫 NO — app is currently running"),
                 .verdict_reason = t(
                     "{} is running right now. Deleting its data while running could corrupt it. Quit the app first if you want to clean this.",
                     {Val::AppName})},
                {.when = {age_over(Val::WalkAge0, 180)},
                 .safety = S::Safe,
                 .score = 8,
                 .verdict = t("✅ YES — You haven't used this in 6+ months"),
                 .verdict_reason = t(
                     "{} hasn't been used in {} days. Its settings are stale. If you ever reopen it, you'll just log in again.",
                     {Val::AppName, Val::WalkAge0})},
                {.when = {},
                 .safety = S::Review,
                 .score = 5,
                 .verdict = t("⚠️ WILL RESET APP — You'll need to log in again"),
                 .verdict_reason = t(
                     "{} will lose its settings and login state. The app still works but opens like a fresh install. If you use this app regularly, you'll need to reconfigure it.",
                     {Val::AppName})},
            },
    });

    // 23: saved window state.
    r.push_back({
        .label = "23",
        .when = {path_has({"saved application state"})},
        .description = t("Window positions and tabs for {} — just UI state", {Val::AppName}),
        .impact =
            t("None. {} will open fresh instead of restoring your last window positions. That's it.", {Val::AppName}),
        .recovery_method = t("Automatic. The app recreates this the moment you use it."),
        .owner = t("{}", {Val::AppName}),
        .variants =
            {{.when = {},
              .safety = S::Safe,
              .score = 10,
              .verdict = kYesCleanNow,
              .verdict_reason = t(
                  "This only stores window positions and tab state. Zero actual data. The app recreates it instantly.")}},
    });

    // The broad rule 22 stands near the end, so caches and logs inside Application Support reach
    // rules 9 and 10 first. A folder whose path ends in "/caches" lacks the closing slash that
    // rule 9 looks for; it arrives at rule 22, where the name test gives Safe 9. There a running
    // app is tested before age: data 200 days old gives Review 3 while the app runs and Safe 8
    // once it has quit. In rules 21 and 22 a missing walk age counts as 0, which leads to a Review
    // variant and not to the one for old data.
    return r;
}

// Step 24: the category decides (exact, case-sensitive category names).
std::vector<ClassRule> make_category_rules() {
    using S = Safety;
    // The access age serves twice: as the figure that the conditions compare and as the value put
    // into the sentences. The number a user reads is therefore the one that chose the variant. An
    // unknown age counts as 0, so it falls through the age steps to the last variant, which is a
    // Review in each of the category rules below. Replacing this with a value that stands for a
    // large age would turn unknown items in Downloads and Applications into Safe ones.
    const Val A = Val::AccessAge0;
    // Rules in this table see just the paths that the path table left over. A folder in Downloads
    // with "node_modules" in its path is settled by rule 7 with Safe 10, whatever its age, and
    // does not get here.
    std::vector<ClassRule> r;

    // Two questions are combined, whether the name points to a music production and whether it is
    // old, with the narrower pair first. A name with "logic" gives Archive 6 at 200 days and
    // Review 3 at 20; other items give Review 5 at 200 days and Review 3 at 20. If the second
    // variant stood first, it would catch old projects too and the archive advice could not be
    // reached. No variant is Safe, because original recordings cannot be downloaded again. In the
    // first reason the product fills the first "{}" and the age the second, so the values must
    // keep the order of the sentence.
    r.push_back({
        .label = "Music",
        .when = {category_is({"Music"})},
        .description = t("{} — Music library content", {Val::ItemName}),
        .impact = t(
            "Music files or projects are removed. Downloaded music can be re-downloaded from Apple Music. Original recordings cannot."),
        .recovery_method = t("Apple Music tracks re-download automatically. Original recordings need a backup."),
        .owner = t("Music / Apple Music"),
        .depends_on = {"Music.app"},
        .variants =
            {
                {.when = {name_has({"garageband", "logic"}), age_over(A, 180)},
                 .safety = S::Archive,
                 .score = 6,
                 .verdict = t("📦 ARCHIVE — Old music project"),
                 .verdict_reason =
                     t("This {} project hasn't been opened in {} days. Archive to external drive to free space.",
                       {Val::MusicProduct, A})},
                {.when = {name_has({"garageband", "logic"})},
                 .safety = S::Review,
                 .score = 3,
                 .verdict = t("⚠️ REVIEW — Music production project"),
                 .verdict_reason = t("This contains your music production work. Only remove if you have a backup.")},
                {.when = {age_over(A, 180)},
                 .safety = S::Review,
                 .score = 5,
                 .verdict = t("⚠️ REVIEW — Not accessed in 6+ months"),
                 .verdict_reason =
                     t("Music file/folder not accessed in {} days. Check if you still listen to this.", {A})},
                {.when = {},
                 .safety = S::Review,
                 .score = 3,
                 .verdict = t("⚠️ ACTIVE — Your music library"),
                 .verdict_reason = t("This is part of your active music collection.")},
            },
    });

    // Uncommitted changes are tested before age, so a dirty project untouched for 400 days still
    // gets Review 2. This also lets the next variant state that all changes are committed. A clean
    // project gives Archive 7 at 200 days and at 400, since it is tested before the one-year step.
    // Other files give Archive 6 at 400 days, Archive 5 at 200 and Review 2 at 20. The 365 step
    // must stay above the 180 step, which would otherwise take the older files as well. No variant
    // is Safe: for personal data the furthest advice is to archive.
    r.push_back({
        .label = "Desktop/Documents",
        .when = {category_is({"Desktop", "Documents"})},
        .description = t("{} — your personal files", {Val::ItemName}),
        .impact = t("THIS IS YOUR DATA. It cannot be recovered from the internet. Only delete if you have a backup."),
        .recovery_method = t("Time Machine backup, iCloud, or external drive backup only. Cannot be re-downloaded."),
        .owner = t("You"),
        .variants =
            {
                {.when = {is(Is::GitDirty)},
                 .safety = S::Review,
                 .score = 2,
                 .verdict = t("🚫 NO — Has uncommitted code changes"),
                 .verdict_reason = t(
                     "This project has uncommitted Git changes. You have work that hasn't been pushed. DO NOT delete.")},
                {.when = {is(Is::GitProject), age_over(A, 180)},
                 .safety = S::Archive,
                 .score = 7,
                 .verdict = t("📦 ARCHIVE — Move to external drive"),
                 .verdict_reason = t(
                     "Git project not touched in {} days. All changes are committed. Safe to archive to external storage — your code lives on GitHub/remote.",
                     {A})},
                {.when = {age_over(A, 365)},
                 .safety = S::Archive,
                 .score = 6,
                 .verdict = t("📦 ARCHIVE — Not opened in over a year"),
                 .verdict_reason = t(
                     "Not accessed in {} days (over a year). Move to an external drive rather than deleting — this is your personal data.",
                     {A})},
                {.when = {age_over(A, 180)},
                 .safety = S::Archive,
                 .score = 5,
                 .verdict = t("📦 ARCHIVE — Consider moving to external drive"),
                 .verdict_reason = t(
                     "Not accessed in {} days. This is YOUR data — we recommend archiving to an external drive rather than deleting.",
                     {A})},
                {.when = {},
                 .safety = S::Review,
                 .score = 2,
                 .verdict = t("🚫 NO — This is your active data"),
                 .verdict_reason = t("Accessed {} days ago. This is your personal/work data. Keep it.", {A})},
            },
    });

    // This rule has no impact text of its own, because losing attachments and losing the whole
    // history differ too much to share one. Each variant therefore brings its own, and a new
    // variant must do so too: analyze_path() would otherwise fall back to the rule's empty text. A
    // name with "attach" or "media" gives Review 4, any other name Review 2, so an item that is
    // not recognized gets the sterner warning about the message database. Age plays no part here;
    // messages unread for 400 days are judged like those of today.
    r.push_back({
        .label = "Messages",
        .when = {category_is({"Messages"})},
        .description = t("{} — iMessage/SMS data", {Val::ItemName}),
        .recovery_method = t("Cannot recover. Messages are not re-downloadable. Only iCloud backup can restore them."),
        .owner = t("Messages / iMessage"),
        .depends_on = {"Messages.app", "iCloud"},
        .variants =
            {
                {.when = {name_has({"attach", "media"})},
                 .safety = S::Review,
                 .score = 4,
                 .verdict = t("⚠️ REVIEW — Message attachments"),
                 .verdict_reason = t(
                     "These are photos, videos, and files people sent you via iMessage. Removing them clears them from Messages but they may not be recoverable."),
                 .impact = t(
                     "Attachments (photos/videos sent to you) are removed from Messages. Text conversations remain.")},
                {.when = {},
                 .safety = S::Review,
                 .score = 2,
                 .verdict = t("🚫 NO — Message database"),
                 .verdict_reason = t(
                     "This contains your actual message history. Deleting it removes all your conversations permanently."),
                 .impact = t("ALL message history is permanently deleted. Cannot be undone.")},
            },
    });

    // Age alone decides, in falling steps: 120 days give Safe 9, 45 days Safe 7 and 10 days Review
    // 4. The 90-day step must precede the 30-day step, since 120 passes both and the first match
    // wins. The limits are shorter than the 180 days used for documents and applications, in
    // keeping with the recovery text, which expects that the file can be fetched again from its
    // source. The item's name appears just in the description; the reasons take the age as their
    // one value.
    r.push_back({
        .label = "Downloads",
        .when = {category_is({"Downloads"})},
        .description = t("{} — downloaded file", {Val::ItemName}),
        .impact = t(
            "The file is removed. If it was an installer you already ran, no impact. If it's a document you need, you lose it."),
        .recovery_method = t("Re-download from the original source (email, website, etc)."),
        .owner = t("You (Downloads)"),
        .variants =
            {
                {.when = {age_over(A, 90)},
                 .safety = S::Safe,
                 .score = 9,
                 .verdict = t("✅ YES — Not opened in 3+ months"),
                 .verdict_reason = t(
                     "You downloaded this {} days ago and haven't opened it since. It's either a one-time download or something you forgot about.",
                     {A})},
                {.when = {age_over(A, 30)},
                 .safety = S::Safe,
                 .score = 7,
                 .verdict = t("✅ PROBABLY — Not used in a while"),
                 .verdict_reason = t(
                     "Downloaded and not opened in {} days. Most downloads are one-time-use (installers, attachments). Safe to clean.",
                     {A})},
                {.when = {},
                 .safety = S::Review,
                 .score = 4,
                 .verdict = t("⚠️ RECENTLY USED — Check before cleaning"),
                 .verdict_reason = t("Accessed {} days ago. You may still be actively using this file.", {A})},
            },
    });

    // Whether the bundle is running is tested before age, because the access time may be old
    // although the app is open. At 200 days a running app gives Review 2 and a closed one Safe 8;
    // at 60 days a closed app gives Review 6, at 10 days Review 4. Removing the first variant
    // would thus offer a running app for cleaning. Reasons with two placeholders take the item
    // name first and the age second. The last one speaks of the past month without a figure and
    // takes the name alone, so an added age would have no place in it.
    r.push_back({
        .label = "Applications",
        .when = {category_is({"Applications"})},
        .description = t("{} — installed application", {Val::ItemName}),
        .impact = t("The app disappears. Re-download from App Store or developer website if you need it later."),
        .recovery_method = t("Re-download from the Mac App Store or the developer's website."),
        .owner = t("{}", {Val::ItemName}),
        .variants =
            {
                {.when = {is(Is::BundleRunning)},
                 .safety = S::Review,
                 .score = 2,
                 .verdict = t("🚫 NO — Currently running"),
                 .verdict_reason =
                     t("{} is running right now. You can't remove a running application.", {Val::ItemName})},
                {.when = {age_over(A, 180)},
                 .safety = S::Safe,
                 .score = 8,
                 .verdict = t("✅ YES — You haven't opened this in 6+ months"),
                 .verdict_reason = t(
                     "You last opened {} over {} days ago. If you haven't needed it in 6 months, you don't need it. Re-download from App Store anytime.",
                     {Val::ItemName, A})},
                {.when = {age_over(A, 30)},
                 .safety = S::Review,
                 .score = 6,
                 .verdict = t("⚠️ PROBABLY SAFE — Not used in a while"),
                 .verdict_reason = t(
                     "You haven't opened {} in {} days. If you don't remember why you have it, it's probably safe to remove.",
                     {Val::ItemName, A})},
                {.when = {},
                 .safety = S::Review,
                 .score = 4,
                 .verdict = t("⚠️ RECENTLY USED — Keep it unless you're sure"),
                 .verdict_reason =
                     t("You opened {} within the last month. You're probably still using it.", {Val::ItemName})},
            },
    });

    // The owner is chosen by its own condition, apart from the variants: a name with ".utm" shows
    // "UTM", any other "Virtual Machine". Age then decides: 120 days give Archive 7, 45 days
    // Review 5 and 5 days Review 3. No variant is Safe, since work inside the machine is lost
    // along with its image. The 30-day variant has a placeholder in the verdict itself, so 45 days
    // read "VM not used in 45 days". For this reason analyze_path() has to render verdicts as it
    // does the longer texts, and not copy them as they stand.
    r.push_back({
        .label = "Virtual Machines",
        .when = {category_is({"Virtual Machines"})},
        .description = t("{} — Virtual Machine disk image", {Val::ItemName}),
        .impact = t("The entire VM and its contents are removed. Any work inside the VM is lost."),
        .recovery_method =
            t("Cannot recover unless backed up. VMs must be recreated from scratch or restored from a backup."),
        .owner = either({name_has({".utm"})}, {"UTM"}, {"Virtual Machine"}),
        .depends_on = {"UTM app"},
        .variants =
            {
                {.when = {age_over(A, 90)},
                 .safety = S::Archive,
                 .score = 7,
                 .verdict = t("📦 ARCHIVE — VM not used in 3+ months"),
                 .verdict_reason = t(
                     "This virtual machine hasn't been opened in {} days. It's taking significant space. Archive to external drive or delete if no longer needed.",
                     {A})},
                {.when = {age_over(A, 30)},
                 .safety = S::Review,
                 .score = 5,
                 .verdict = t("⚠️ REVIEW — VM not used in {} days", {A}),
                 .verdict_reason = t(
                     "VM last used {} days ago. If you're done with this project, archiving frees major space.", {A})},
                {.when = {},
                 .safety = S::Review,
                 .score = 3,
                 .verdict = t("⚠️ ACTIVE — Recently used VM"),
                 .verdict_reason = t("Used {} days ago. This is an active virtual machine.", {A})},
            },
    });

    // Unlike the path rules, these could stand in any order, because no category name occurs in
    // two of them. A second rule for a name already listed would not be reached unless the earlier
    // one had a further condition that can fail. Since names must match exactly, "downloads" in
    // lower case finds nothing here and ends at the fallback, as does a category without a rule. A
    // new category therefore needs the very spelling that the callers of analyze_path() pass.
    return r;
}

// Builds the rule for paths that neither table recognizes. classify_rule() returns it without
// testing its condition, which is why that list can be empty, and so each path gets some answer.
// Both variants are Review: age alone does not make unknown contents Safe, it just raises the
// score from 5 to 6.
ClassRule make_fallback_rule() {
    // The age here is that of the newest modification found by the walk, not the access age of the
    // category rules. 200 days give Review 6, 40 days Review 5. get_item_intel() passes no walk
    // result, so for a single path the age counts as 0 and the second variant is chosen. The
    // 180-day step has to stay first, because the variant after it has no condition and would
    // match old items too.
    return {
        .label = "25",
        .when = {},
        .description = t("{} — review contents before removing", {Val::ItemName}),
        .impact = t("Unknown. Check what's inside before deciding."),
        .recovery_method = t("Depends on contents. Use Recovery Vault for safety."),
        .owner = t("{}", {Val::AppName}),
        .variants =
            {
                {.when = {age_over(Val::WalkAge0, 180)},
                 .safety = Safety::Review,
                 .score = 6,
                 .verdict = t("⚠️ PROBABLY SAFE — Inactive for 6+ months"),
                 .verdict_reason =
                     t("This hasn't been modified in {} days. Likely safe to remove, but review contents if unsure.",
                       {Val::WalkAge0})},
                {.when = {},
                 .safety = Safety::Review,
                 .score = 5,
                 .verdict = t("⚠️ REVIEW — Unknown purpose"),
                 .verdict_reason =
                     t("We couldn't determine exactly what this is. Open the folder to review before deciding.")},
            },
    };
}

}  // namespace

// Hands out one shared table for the whole run. classify_rule() returns references to its elements
// and analyze_path() reads them afterwards, so the vector must not be rebuilt or changed once it
// exists; returning it by value would leave those references dangling.
const std::vector<ClassRule>& path_rules() {
    // Built at the first call. C++ guarantees that a local static is initialized once even when
    // several threads arrive together: the others wait until it is complete. If building it
    // throws, the next call tries again.
    static const std::vector<ClassRule> rules = make_path_rules();
    return rules;
}

// Kept apart from the path table so that classify_rule() can exhaust all path rules before it
// looks at a category. Joining the two lists would give the same result just as long as these
// rules stayed behind the last path rule.
const std::vector<ClassRule>& category_rules() {
    // Filled on first use, which does not happen while the paths asked about are settled by path
    // rules.
    static const std::vector<ClassRule> rules = make_category_rules();
    return rules;
}

// Returned by reference like the table entries, so that classify_rule() can treat all three
// sources alike.
const ClassRule& fallback_rule() {
    // The static keeps the rule alive after the return; a reference to a plain local would be
    // invalid by the time analyze_path() reads its variants.
    static const ClassRule rule = make_fallback_rule();
    return rule;
}

}  // namespace scanner::advisor_detail
