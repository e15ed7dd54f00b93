/*
 * Looks through a fixed set of folders in the home folder for software projects that have lain
 * idle and take up much space. A direct subfolder counts as a project when a name inside it fits a
 * marker row; its age is then taken from the newest modification time in a limited sample of its
 * files. find_archive_candidates runs these checks in turn and drops the folder at the first that
 * fails, leaving the full size measurement for last. What remains gets a status text by age and is
 * sorted by size.
 */
#include "archive/candidates.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "platform/text.h"
#include "platform/walker.h"

namespace archive {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMinAge = 7776000;  // 90 days
constexpr std::uint64_t kRecommendedAge = 15638400;  // 181 days
constexpr std::uint64_t kStrongAge = 31622400;  // 366 days
constexpr std::uint64_t kMinSize = 50000000;
constexpr std::size_t kMaxFiles = 100;
constexpr std::size_t kWalkDepth = 3;

const char* const kRoots[] = {"Developer", "Projects", "Code", "workspace", "repos", "src", "Desktop", "Documents"};

struct MarkerRow {
    const char* type;
    // A leading "*" stands for any beginning, so the rest is compared with the end of the name;
    // other markers must equal the whole name.
    std::vector<const char*> markers;
};

// Built once, on the first call. Row order is priority: a folder that fits several rows takes the
// type of the earliest.
const std::vector<MarkerRow>& marker_rows() {
    static const std::vector<MarkerRow> rows = {
        {"Node.js", {"package.json"}},
        {"Rust", {"Cargo.toml"}},
        {"Python", {"setup.py", "pyproject.toml", "requirements.txt"}},
        {"Swift/Xcode", {"Package.swift", "*.xcodeproj", "*.xcworkspace"}},
        {"Go", {"go.mod"}},
        {"Java/Kotlin", {"pom.xml", "build.gradle", "build.gradle.kts"}},
        {"Ruby", {"Gemfile"}},
        {"Flutter/Dart", {"pubspec.yaml"}},
        {"C/C++", {"CMakeLists.txt", "Makefile"}},
        {"Unity", {"ProjectSettings"}},
    };
    return rows;
}

bool matches(const char* marker, const std::string& name) {
    if (marker[0] == '*') {
        // For "*.xcodeproj" the suffix has 10 characters, so "App.xcodeproj" (13) is compared from
        // position 3. The size check comes first because the subtraction would wrap around for a
        // shorter name.
        std::size_t len = std::strlen(marker + 1);
        return name.size() >= len && name.compare(name.size() - len, len, marker + 1) == 0;
    }
    return name == marker;
}

// Entry names of a folder in listing order (what was read before a failure part way);
// absent when nothing can be listed.
std::optional<std::vector<std::string>> list_names(const fs::path& dir) {
    std::vector<std::string> names;
    // A folder that lists without error but holds nothing gives an empty list, not absence.
    if (platform::list_names(dir, names) && names.empty()) return std::nullopt;
    return names;
}

// The newest modification time among the first 100 regular files within three levels.
std::optional<platform::TimePoint> last_activity(const fs::path& folder) {
    platform::Walker walker(folder, kWalkDepth);
    std::size_t counted = 0;
    std::optional<platform::TimePoint> latest;
    // The limit bounds the cost in large projects. A newer file that the walk would reach after
    // the hundredth isn't seen.
    while (counted < kMaxFiles) {
        auto item = walker.next();
        if (!item) break;
        if (!item->entry || !item->entry->is_file()) continue;
        // Counted before the metadata is checked, so files whose metadata can't be read also use
        // up the limit.
        ++counted;
        const auto& meta = item->entry->metadata();
        if (!meta) continue;
        platform::TimePoint t{std::chrono::seconds(meta->modified.seconds) +
                              std::chrono::nanoseconds(meta->modified.nanoseconds)};
        if (!latest || t > *latest) latest = t;
    }
    return latest;
}

}  // namespace

void to_json(platform::Json& j, const ArchiveRecommendation& v) {
    j = platform::Json::object();
    j["path"] = v.path;
    j["name"] = v.name;
    j["size_bytes"] = v.size_bytes;
    j["last_opened_days"] = v.last_opened_days;
    j["project_type"] = v.project_type;
    j["status"] = v.status;
}

// Rows are the outer loop, so table order decides and not listing order: {"Makefile", "go.mod"}
// gives "Go", as that row precedes "C/C++".
std::string project_type(const std::vector<std::string>& names) {
    for (const auto& row : marker_rows()) {
        for (const char* marker : row.markers) {
            for (const auto& name : names) {
                if (matches(marker, name)) return row.type;
            }
        }
    }
    return {};
}

// Tested from the highest limit down. 200 days are 17,280,000 seconds, which miss the 366-day
// limit but pass the 181-day one: "Archive Recommended".
const char* status_for_age(std::uint64_t seconds) {
    if (seconds >= kStrongAge) return "Strong Archive Recommendation";
    if (seconds >= kRecommendedAge) return "Archive Recommended";
    return "Consider Archiving";
}

std::vector<ArchiveRecommendation> find_archive_candidates() {
    const fs::path home = platform::home_dir().value_or(fs::path("/Users/default"));
    std::vector<ArchiveRecommendation> found;
    for (const char* root_name : kRoots) {
        const fs::path root = home / root_name;
        if (!platform::target_exists(root)) continue;
        auto entries = list_names(root);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            const fs::path folder = root / entry;
            // Links are followed here, so a link to a project folder is considered as well.
            if (!platform::is_dir_following(folder)) continue;
            if (entry.front() == '.') continue;
            auto names = list_names(folder);
            if (!names) continue;
            std::string type = project_type(*names);
            if (type.empty()) continue;
            auto latest = last_activity(folder);
            // Without a dated file there is no age to judge, and the folder is skipped.
            if (!latest) continue;
            const platform::TimePoint now = platform::now();
            // A time in the future would make the difference negative, and the cast below would
            // turn that into a huge unsigned age.
            if (*latest > now) continue;
            const auto age =
                static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - *latest).count());
            if (age < kMinAge) continue;
            // Comes after the cheaper tests because it measures the folder as a whole, not a
            // sample.
            const std::uint64_t size = platform::folder_size(folder);
            if (size <= kMinSize) continue;
            // The day count is the time since the newest modification in whole days, rounded down:
            // 7,800,000 seconds give 90.
            found.push_back({platform::path_text(folder), platform::name_text(entry), size, age / 86400, type,
                             status_for_age(age)});
        }
    }
    // Equal sizes stay in the order of kRoots, then in listing order.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.size_bytes > b.size_bytes; });
    return found;
}

}  // namespace archive
