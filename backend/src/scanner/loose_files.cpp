/*
 * Gathers small files by lower-cased extension and turns each group that is large enough into one
 * ScannedItem. group_loose_files derives a key per file with loose_file_key, collects pointers to
 * the files under that key, and hands the groups that pass the size limit to build_item. There the
 * key alone picks the label and decides between the Safe texts for archives and the Review texts
 * for the rest; the category matters only for the wording and for images. File contents are not
 * opened.
 */
#include "scanner/loose_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include "platform/text.h"
#include "scanner/size_text.h"
#include "scanner/system_state.h"

namespace scanner {

namespace {

constexpr std::uint64_t kMinGroupBytes = 5ull * 1024 * 1024;
// Limits how many files an item names; its count and total still cover the whole group.
constexpr std::size_t kListedFiles = 5;

constexpr std::array<std::string_view, 7> kImages = {"png", "jpg", "gif", "jpeg", "heic", "webp", "tiff"};
constexpr std::array<std::string_view, 6> kArchives = {"zip", "tar", "rar", "dmg", "gz", "7z"};
constexpr std::array<std::string_view, 4> kVideos = {"mp4", "mov", "avi", "mkv"};
constexpr std::array<std::string_view, 5> kAudio = {"mp3", "wav", "m4a", "aac", "flac"};
constexpr std::array<std::string_view, 5> kOffice = {"doc", "xls", "docx", "xlsx", "pptx"};
constexpr std::array<std::string_view, 3> kText = {"txt", "rtf", "md"};

// An exact comparison, so the key must already be lower-cased and carry no dot; loose_file_key
// delivers it that way.
template <std::size_t N>
bool among(const std::array<std::string_view, N>& set, std::string_view key) {
    return std::find(set.begin(), set.end(), key) != set.end();
}

// Keys outside the lists, including "other" and the empty key of a name ending in a dot, get the
// last label.
std::string_view kind_of(std::string_view key) {
    if (among(kImages, key)) return "Screenshots & Images";
    if (key == "pdf") return "PDF Documents";
    if (among(kVideos, key)) return "Videos";
    if (among(kAudio, key)) return "Audio Files";
    if (among(kArchives, key)) return "Archives & Installers";
    if (among(kOffice, key)) return "Office Documents";
    if (among(kText, key)) return "Text Files";
    return "Other Files";
}

// Files are held by pointer into the vector given to group_loose_files, so that vector must stay
// alive and unchanged while groups are in use.
struct Group {
    std::string key;
    std::vector<const LooseFile*> files;
};

// Fills the fields common to both outcomes first, then completes the item as Safe or Review. It
// expects a group with at least one file, which holds because a group is created together with its
// first file.
ScannedItem build_item(const Group& g, const std::string& target_text, const std::string& category,
                       const std::string& target_name) {
    std::uint64_t total = 0;
    for (const LooseFile* f : g.files) total += f->size;
    const std::size_t count = g.files.size();
    const std::string& ext = g.key;
    const std::string size = format_size(total);
    const bool archive = among(kArchives, ext);

    ScannedItem item;
    // The item points at the target folder, not at a file, so groups from one target share the
    // same path and differ by name.
    item.path = target_text;
    // Three files with key "mp4" give "Videos (3 .mp4 files)"; files without an extension are
    // shown as ".other".
    item.name = fmt::format("{} ({} .{} files)", kind_of(ext), count, ext);
    item.size_bytes = total;
    item.category = category;
    item.subcategory = target_name;
    item.last_accessed_days = std::nullopt;
    item.description = fmt::format("{} .{} files totaling {}", count, ext, size);
    item.recovery_method = "Cannot be recovered unless backed up. Use Recovery Vault.";
    item.owner = "You";
    item.file_count = count;
    // Files are named in the order they were gathered, and a group of fewer than five names them
    // all.
    for (std::size_t i = 0; i < g.files.size() && i < kListedFiles; ++i) {
        item.largest_files.push_back(
            largest_file_text(platform::path_text(g.files[i]->path.filename()), g.files[i]->size));
    }
    item.clean_command = "";
    item.time_to_rebuild = "N/A \u2014 cannot be rebuilt";
    item.side_effects = "Files are permanently removed (use Recovery Vault for safety)";
    item.why_here = fmt::format(
        "You have {} .{} files in your {} folder. These accumulated over time from screenshots, downloads, or app "
        "exports.",
        count, ext, category);
    item.what_if_wrong = "Recovery Vault keeps these for 14 days. You can restore any of them with one click.";

    // Archives leave through the return at the end of this block, so what follows applies to
    // Review items only. A field added to one outcome needs its counterpart in the other.
    if (archive) {
        item.safety = Safety::Safe;
        item.safety_score = 8;
        item.verdict = fmt::format("\u2705 YES \u2014 {} old archives/installers", count);
        item.verdict_reason =
            "These are compressed archives and installer packages. Usually one-time-use files you've already "
            "extracted or installed.";
        item.impact = "None. These are typically one-time-use files.";
        item.recommendation = "Clean";
        item.action_label = "Remove";
        item.risk_level = "None";
        item.reasoning = {"Typically one-time-use files", "Archives/installers already used",
                          fmt::format("Total: {} across {} files", size, count)};
        item.confidence = 85;
        item.evidence = {"\u2713 Typically disposable file type",
                         fmt::format("\u2713 {} files, likely accumulated over time", count)};
        item.why_recommended =
            "These are typically installer packages or archives you've already used. They take up space with no "
            "ongoing purpose.";
        return item;
    }

    item.safety = Safety::Review;
    // This narrower image case must precede the general one below, which would otherwise take
    // these images too. The category names are compared exactly, including case.
    if (among(kImages, ext) && (category == "Desktop" || category == "Downloads")) {
        item.safety_score = 6;
        item.verdict = fmt::format("\u26A0\uFE0F REVIEW \u2014 {} {} files on your {}", count, ext, category);
        item.verdict_reason = fmt::format(
            "These are {} image files totaling {}. Many may be screenshots you no longer need. Review before "
            "bulk-deleting.",
            count, size);
    } else if (among(kImages, ext)) {
        item.safety_score = 5;
        item.verdict = "\u26A0\uFE0F REVIEW \u2014 Check if you need these";
        item.verdict_reason = fmt::format("{} image files. May include personal photos.", count);
    } else if (ext == "pdf") {
        item.safety_score = 5;
        item.verdict = fmt::format("\u26A0\uFE0F REVIEW \u2014 {} PDF documents", count);
        item.verdict_reason = "PDF documents may contain important information. Review before removing.";
    } else if (among(kVideos, ext)) {
        item.safety_score = 4;
        item.verdict = fmt::format("\u26A0\uFE0F REVIEW \u2014 {} video files ({})", count, size);
        item.verdict_reason = "Video files may be personal recordings or downloads. Check before removing.";
    } else if (among(kAudio, ext)) {
        item.safety_score = 4;
        item.verdict = fmt::format("\u26A0\uFE0F REVIEW \u2014 {} audio files ({})", count, size);
        item.verdict_reason = "Audio files may be personal music or recordings. Check before removing.";
    } else {
        // Office documents, text files, unknown extensions and files without one all end here.
        item.safety_score = 5;
        item.verdict = fmt::format("\u26A0\uFE0F REVIEW \u2014 {} .{} files", count, ext);
        item.verdict_reason = fmt::format("{} files of type .{}. Review contents.", count, ext);
    }
    item.impact = "Check if any of these files contain personal data you want to keep.";
    item.recommendation = "Review First";
    item.action_label = "Review";
    item.risk_level = "Low";
    item.reasoning = {"May contain personal data", "Review before removing",
                      fmt::format("Total: {} across {} files", size, count)};
    item.confidence = 60;
    item.evidence = {fmt::format("\u26A0 {} files \u2014 may include personal content", count),
                     "\u26A0 Review recommended before batch removal"};
    item.why_recommended = fmt::format(
        "You have {} .{} files that collectively use {}. Review them to decide which to keep.", count, ext, size);
    return item;
}

}  // namespace

// Only the part after the last dot counts: "Photo.JPG" gives "jpg" and "a.tar.gz" gives "gz",
// while ".profile" gives "other". A file really named "x.other" therefore lands in the same group
// as files with no extension.
std::string loose_file_key(const std::filesystem::path& file_name) {
    const std::string& name = file_name.native();
    const auto dot = name.rfind('.');
    // No dot, or only a leading one (a hidden name): no extension. A trailing dot gives an
    // empty one.
    if (dot == std::string::npos || dot == 0 || name == "..") return "other";
    return platform::to_lower(platform::name_text(std::string_view(name).substr(dot + 1)));
}

std::vector<ScannedItem> group_loose_files(const std::vector<LooseFile>& files, const std::filesystem::path& target,
                                           const std::string& category, const std::string& target_name) {
    std::vector<Group> groups;
    // Maps a key to a position in groups rather than to a pointer, since growing the vector may
    // move its elements.
    std::unordered_map<std::string, std::size_t> index;
    for (const LooseFile& f : files) {
        std::string key = loose_file_key(f.path.filename());
        // The current groups.size() is the position a new group is about to take, so the push
        // below must follow at once. The key is passed as an lvalue and copied into the map, which
        // leaves it intact to be moved into the group.
        auto [it, fresh] = index.try_emplace(key, groups.size());
        if (fresh) groups.push_back({std::move(key), {}});
        groups[it->second].files.push_back(&f);
    }

    std::vector<ScannedItem> items;
    const std::string target_text = platform::path_text(target);
    for (const Group& g : groups) {
        std::uint64_t total = 0;
        for (const LooseFile* f : g.files) total += f->size;
        // A group of exactly 5 MiB passes; a smaller one yields no item, so its bytes go
        // unreported here. scan_directory passes only files under 1 MiB, so a group from there
        // needs at least six files to get through.
        if (total < kMinGroupBytes) continue;
        items.push_back(build_item(g, target_text, category, target_name));
    }
    return items;
}

}  // namespace scanner
