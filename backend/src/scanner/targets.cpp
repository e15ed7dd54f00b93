/*
 * Turns a fixed table of places into scan targets for one home folder. The table's order is the
 * order of the targets, and so decides which of two equally large categories comes first in a
 * scan's result.
 */
#include "scanner/targets.h"

#include "platform/folders.h"

namespace scanner {

namespace {

// The pointers refer to string literals, so the table can be a compile-time constant;
// get_scan_targets copies the texts into strings.
struct Row {
    const char* category;
    const char* name;
    const char* relative;  // null for the applications folder
};

// Paths here must not begin with a slash: joining an absolute path to the home folder would drop
// the home folder. Rows that share a category end up in one group of the result.
constexpr Row kRows[] = {
    {"System Data", "Caches", "Library/Caches"},
    {"System Data", "Application Support", "Library/Application Support"},
    {"System Data", "Logs", "Library/Logs"},
    {"System Data", "Saved State", "Library/Saved Application State"},
    {"Developer", "Xcode DerivedData", "Library/Developer/Xcode/DerivedData"},
    {"Developer", "Xcode Archives", "Library/Developer/Xcode/Archives"},
    {"Developer", "CoreSimulator", "Library/Developer/CoreSimulator"},
    {"Developer", "iOS DeviceSupport", "Library/Developer/Xcode/iOS DeviceSupport"},
    {"Developer", "Android SDK", "Library/Android"},
    {"Developer", "Gradle Cache", ".gradle"},
    {"Developer", "Cargo Registry", ".cargo/registry"},
    {"Developer", "npm Cache", ".npm"},
    {"Docker", "Docker Data", "Library/Containers/com.docker.docker"},
    {"Virtual Machines", "UTM VMs", "Library/Containers/com.utmapp.UTM/Data/Documents"},
    {"Mail", "Mail Data", "Library/Mail"},
    {"Messages", "Messages Data", "Library/Messages"},
    {"Music", "Music Library", "Music"},
    {"Movies", "Movies", "Movies"},
    {"Downloads", "Downloads", "Downloads"},
    {"Documents", "Documents", "Documents"},
    {"Desktop", "Desktop", "Desktop"},
    {"Applications", "Applications", nullptr},
    {"Trash", "Trash", ".Trash"},
};

}  // namespace

// For the home folder "/Users/a" the first row gives "/Users/a/Library/Caches".
std::vector<ScanTarget> get_scan_targets(const std::filesystem::path& home) {
    std::vector<ScanTarget> targets;
    targets.reserve(std::size(kRows));
    for (const Row& row : kRows) {
        // The applications folder is absolute (/Applications), not under the home folder.
        std::filesystem::path path = row.relative ? home / row.relative : platform::roots().applications;
        targets.push_back({row.category, row.name, std::move(path)});
    }
    return targets;
}

}  // namespace scanner
