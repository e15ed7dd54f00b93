// Groups of small top-level files: keys, boundaries, branches and their texts.
#include <gtest/gtest.h>

#include <algorithm>

#include "scanner/loose_files.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

// Turns names and sizes into the grouping input in the order given. The files need not exist on
// disk, because the sizes come from the listing.
std::vector<scanner::LooseFile> files_of(const std::vector<std::pair<std::string, std::uint64_t>>& listing) {
    std::vector<scanner::LooseFile> out;
    for (const auto& [name, size] : listing) out.push_back({fs::path("/home/ann/T") / name, size});
    return out;
}

// Runs the grouping on the same folder that files_of puts in front of the names. The fixed "Target
// name" is what the tests later expect back as the subcategory.
std::vector<scanner::ScannedItem> group(const std::vector<std::pair<std::string, std::uint64_t>>& listing,
                                        const std::string& category = "Desktop") {
    return scanner::group_loose_files(files_of(listing), "/home/ann/T", category, "Target name");
}

}  // namespace

TEST(LooseFiles, ExtensionKeys) {
    // The key is the text after the last dot in lower case, letters outside ASCII included. A
    // leading dot alone does not start an extension, so .DS_Store falls under "other" while
    // .env.Local gives "local". A trailing dot gives an empty key, which is distinct from "other",
    // and a real .other extension shares its key with files that have none. The expected texts of
    // the last two rows are split into two literals because a hex escape takes in every hex digit
    // after it: \x90 followed directly by ff would be read as one escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.PNG", "png"},
        {"b.Png", "png"},
        {"README", "other"},
        {".DS_Store", "other"},
        {"x.other", "other"},
        {"backup.tar.gz", "gz"},
        {"name.", ""},
        {".env.Local", "local"},
        {"IMG.JPEG", "jpeg"},
        {"Ä.ÖL", "öl"},
        // Bytes that are not UTF-8 in their reversible text: two of them are two kinds.
        {std::string("f.\xff"),
         "\xEF\xB7\x90"
         "ff"},
        {std::string("f.\xfe"),
         "\xEF\xB7\x90"
         "fe"},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(scanner::loose_file_key(name), key) << name;
}

TEST(LooseFiles, GroupThresholdOfFiveMiB) {
    // The sum of a group decides, not the size of a single file: 5 MiB - 2 plus 2 bytes is exactly
    // the threshold and gives an item, one byte less gives none.
    EXPECT_EQ(group({{"a.zip", 5 * MiB - 2}, {"b.zip", 2}}).size(), 1u);
    EXPECT_TRUE(group({{"a.zip", 5 * MiB - 2}, {"b.zip", 1}}).empty());
    // Files of unreadable size joined as 0 bytes still count.
    auto items = group({{"a.zip", 5 * MiB}, {"b.zip", 0}});
    // Stops the test here if no item came back, since the next line reads items[0].
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].file_count, 2u);
    EXPECT_TRUE(group({}).empty());
}

TEST(LooseFiles, BranchesByExtensionAndCategory) {
    struct Case {
        std::string file;
        std::string category;
        std::string name;
        scanner::Safety safety;
        int score;
        std::string verdict;
        std::string recommendation;
        int confidence;
    };
    // The warning sign is followed by a variation selector, U+FE0F, which is part of the compared
    // text. The check mark in the archive row has none.
    const std::string warn = "\u26A0\uFE0F REVIEW \u2014 ";
    // The extension picks the name, score and verdict. Among these rows the category matters only
    // for images, which score 6 with a verdict naming the folder on Desktop and Downloads, but 5
    // with a general verdict under Documents. Archives are the one kind rated Safe, with score 8,
    // confidence 85 and the recommendation "Clean".
    const std::vector<Case> cases = {
        {"a.png", "Desktop", "Screenshots & Images (3 .png files)", scanner::Safety::Review, 6,
         warn + "3 png files on your Desktop", "Review First", 60},
        {"a.HEIC", "Downloads", "Screenshots & Images (3 .heic files)", scanner::Safety::Review, 6,
         warn + "3 heic files on your Downloads", "Review First", 60},
        {"a.png", "Documents", "Screenshots & Images (3 .png files)", scanner::Safety::Review, 5,
         warn + "Check if you need these", "Review First", 60},
        {"a.pdf", "Documents", "PDF Documents (3 .pdf files)", scanner::Safety::Review, 5, warn + "3 PDF documents",
         "Review First", 60},
        {"a.mov", "Movies", "Videos (3 .mov files)", scanner::Safety::Review, 4, warn + "3 video files (6 MB)",
         "Review First", 60},
        {"a.flac", "Music", "Audio Files (3 .flac files)", scanner::Safety::Review, 4, warn + "3 audio files (6 MB)",
         "Review First", 60},
        {"backup.tar.gz", "Downloads", "Archives & Installers (3 .gz files)", scanner::Safety::Safe, 8,
         "\u2705 YES \u2014 3 old archives/installers", "Clean", 85},
        {"a.docx", "Documents", "Office Documents (3 .docx files)", scanner::Safety::Review, 5, warn + "3 .docx files",
         "Review First", 60},
        {"a.md", "Desktop", "Text Files (3 .md files)", scanner::Safety::Review, 5, warn + "3 .md files",
         "Review First", 60},
        {"README", "Developer", "Other Files (3 .other files)", scanner::Safety::Review, 5, warn + "3 .other files",
         "Review First", 60},
    };
    for (const auto& c : cases) {
        // Three files of 2,000,000 bytes make 6,000,000, about 5.72 MiB, which passes the 5 MiB
        // threshold and reads as "6 MB" in the verdicts. The digit in front makes the names
        // distinct without touching the extension: 1backup.tar.gz still gives gz, and 1README
        // still has none.
        auto items =
            group({{"1" + c.file, 2'000'000}, {"2" + c.file, 2'000'000}, {"3" + c.file, 2'000'000}}, c.category);
        // A failure here ends the whole test, not just this row, because the reference below needs
        // an element to bind to.
        ASSERT_EQ(items.size(), 1u) << c.file;
        const auto& i = items[0];
        EXPECT_EQ(i.name, c.name) << c.file;
        EXPECT_EQ(i.safety, c.safety) << c.file;
        EXPECT_EQ(i.safety_score, c.score) << c.file;
        EXPECT_EQ(i.verdict, c.verdict) << c.file;
        EXPECT_EQ(i.recommendation, c.recommendation) << c.file;
        EXPECT_EQ(i.confidence, c.confidence) << c.file;
        EXPECT_EQ(i.size_bytes, 6'000'000u);
        EXPECT_EQ(i.category, c.category);
        EXPECT_EQ(i.subcategory, "Target name");
        // The item points at the scanned folder, not at one of its files.
        EXPECT_EQ(i.path, "/home/ann/T");
    }
}

TEST(LooseFiles, ArchiveItemTexts) {
    // The two spellings of the extension fall into one group, whose texts use the lower-case key,
    // while largest_files keeps each name as it is on disk. Together they hold 6 MiB, above the
    // threshold.
    auto items = group({{"a.zip", 3 * MiB}, {"b.ZIP", 3 * MiB}}, "Downloads");
    ASSERT_EQ(items.size(), 1u);
    const auto& i = items[0];
    EXPECT_EQ(i.description, "2 .zip files totaling 6 MB");
    EXPECT_EQ(i.impact, "None. These are typically one-time-use files.");
    EXPECT_EQ(i.recovery_method, "Cannot be recovered unless backed up. Use Recovery Vault.");
    EXPECT_EQ(i.owner, "You");
    EXPECT_EQ(i.verdict_reason,
              "These are compressed archives and installer packages. Usually one-time-use files you've already "
              "extracted or installed.");
    EXPECT_EQ(i.last_accessed_days, std::nullopt);
    EXPECT_EQ(i.largest_files, (std::vector<std::string>{"a.zip \u2014 3 MB", "b.ZIP \u2014 3 MB"}));
    EXPECT_TRUE(i.depends_on.empty());
    EXPECT_EQ(i.clean_command, "");
    EXPECT_EQ(i.action_label, "Remove");
    EXPECT_EQ(i.risk_level, "None");
    EXPECT_EQ(i.time_to_rebuild, "N/A \u2014 cannot be rebuilt");
    EXPECT_EQ(i.side_effects, "Files are permanently removed (use Recovery Vault for safety)");
    EXPECT_EQ(i.why_here,
              "You have 2 .zip files in your Downloads folder. These accumulated over time from screenshots, "
              "downloads, or app exports.");
    EXPECT_EQ(i.reasoning, (std::vector<std::string>{"Typically one-time-use files", "Archives/installers already used",
                                                     "Total: 6 MB across 2 files"}));
    EXPECT_EQ(i.evidence, (std::vector<std::string>{"\u2713 Typically disposable file type",
                                                    "\u2713 2 files, likely accumulated over time"}));
    EXPECT_EQ(i.why_recommended,
              "These are typically installer packages or archives you've already used. They take up space with no "
              "ongoing purpose.");
    EXPECT_EQ(i.what_if_wrong, "Recovery Vault keeps these for 14 days. You can restore any of them with one click.");
}

TEST(LooseFiles, ReviewItemTexts) {
    // The review counterpart of the archive texts: an image group on the Desktop, where the reason
    // speaks of screenshots. The same kind of file elsewhere gets a different reason, checked at
    // the end of this test.
    auto items = group({{"a.png", 2'000'000}, {"b.png", 2'000'000}, {"c.png", 2'000'000}}, "Desktop");
    ASSERT_EQ(items.size(), 1u);
    const auto& i = items[0];
    EXPECT_EQ(i.verdict_reason,
              "These are 3 image files totaling 6 MB. Many may be screenshots you no longer need. Review before "
              "bulk-deleting.");
    EXPECT_EQ(i.impact, "Check if any of these files contain personal data you want to keep.");
    EXPECT_EQ(i.action_label, "Review");
    EXPECT_EQ(i.risk_level, "Low");
    EXPECT_EQ(i.reasoning, (std::vector<std::string>{"May contain personal data", "Review before removing",
                                                     "Total: 6 MB across 3 files"}));
    EXPECT_EQ(i.evidence, (std::vector<std::string>{"\u26A0 3 files \u2014 may include personal content",
                                                    "\u26A0 Review recommended before batch removal"}));
    EXPECT_EQ(i.why_recommended,
              "You have 3 .png files that collectively use 6 MB. Review them to decide which to keep.");

    // A single file is enough for a group when it reaches the threshold by itself. An extension
    // with no branch of its own gets the generic reason, which names the extension.
    auto other = group({{"x.bin", 6 * MiB}}, "Documents");
    EXPECT_EQ(other[0].verdict_reason, "1 files of type .bin. Review contents.");
    auto elsewhere = group({{"x.gif", 6 * MiB}}, "Documents");
    EXPECT_EQ(elsewhere[0].verdict_reason, "1 image files. May include personal photos.");
}

TEST(LooseFiles, SizeTextsAndListedFiles) {
    // 1.5 GiB shows one decimal in GB.
    auto big = group({{"a.mkv", 1'073'741'824}, {"b.mkv", 536'870'912}}, "Movies");
    // 1 GiB plus 512 MiB is 1.5 GiB. The unit is chosen for each size separately, so the second
    // file on its own stays in MB while the total is in GB.
    EXPECT_EQ(big[0].verdict, "\u26A0\uFE0F REVIEW \u2014 2 video files (1.5 GB)");
    EXPECT_EQ(big[0].largest_files, (std::vector<std::string>{"a.mkv \u2014 1.0 GB", "b.mkv \u2014 512 MB"}));

    // The first five in listing order, not the largest; sizes below 1 MiB in KB.
    std::vector<std::pair<std::string, std::uint64_t>> ten;
    // The larger files come last on purpose: a list sorted by size would start with f5 to f9. The
    // total is 5 x 700 + 5 x 1000 = 8500 KB, about 8.3 MiB, so the group passes the threshold
    // although no single file does.
    for (int i = 0; i < 10; ++i) ten.push_back({"f" + std::to_string(i) + ".txt", (i < 5 ? 700 : 1000) * 1024ull});
    auto items = group(ten, "Documents");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].largest_files,
              (std::vector<std::string>{"f0.txt \u2014 700 KB", "f1.txt \u2014 700 KB", "f2.txt \u2014 700 KB",
                                        "f3.txt \u2014 700 KB", "f4.txt \u2014 700 KB"}));
    // The limit of five applies only to the listed names; the count still covers the whole group.
    EXPECT_EQ(items[0].file_count, 10u);
}

TEST(LooseFiles, SeveralGroupsShareTheTargetPath) {
    // The threshold applies to each extension separately. The 1 MiB pdf is dropped although the
    // folder as a whole is far above 5 MiB, and the 1-byte d.zip is counted because its group
    // already qualifies.
    auto items = group({{"a.zip", 6 * MiB}, {"b.png", 6 * MiB}, {"c.pdf", MiB}, {"d.zip", 1}});
    ASSERT_EQ(items.size(), 2u);
    for (const auto& i : items) EXPECT_EQ(i.path, "/home/ann/T");
    std::vector<std::string> n = {items[0].name, items[1].name};
    // Sorted before comparing so that the test does not depend on the order in which groups are
    // returned.
    std::sort(n.begin(), n.end());
    EXPECT_EQ(
        n, (std::vector<std::string>{"Archives & Installers (2 .zip files)", "Screenshots & Images (1 .png files)"}));
}
