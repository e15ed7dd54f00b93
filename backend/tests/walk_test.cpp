// The two walks the scan and the finders read folders with, on folders that take the
// kernel several reads to list: the sequential walker (listing order, handle limit) and
// the parallel walk (the sequential walk's files in its order, however it splits them).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/parallel_walk.h"
#include "platform/walker.h"
#include "test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// `count` empty files with long names: their listing takes the kernel several reads.
void many_files(const fs::path& dir, int count, const std::string& prefix) {
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) make_sparse(dir / (prefix + std::string(40, 'n') + std::to_string(i)), 0);
}

using Files = std::vector<std::pair<std::string, std::uint64_t>>;

// The regular files the sequential walker meets, in its order.
Files walker_files(const fs::path& root, std::size_t depth) {
    Files out;
    platform::Walker walker(root, depth);
    while (auto item = walker.next()) {
        if (!item->entry || !item->entry->is_file()) continue;
        const auto& meta = item->entry->metadata();
        out.emplace_back(item->entry->path.native(), meta ? meta->size : 0);
    }
    return out;
}

Files parallel_files(const fs::path& root, std::size_t depth, std::size_t split_above, std::size_t per_task) {
    platform::ParallelWalk<Files> walk;
    walk.max_depth = depth;
    walk.split_above = split_above;
    walk.files_per_task = per_task;
    walk.on_file = [](Files& part, const platform::WalkFolder& folder, const platform::DirEntry& e) {
        part.emplace_back(platform::join_path(folder.path, e.name), e.info ? e.info->size : 0);
    };
    walk.append = [](Files& into, Files&& later) { into.insert(into.end(), later.begin(), later.end()); };
    return walk.run(root.native());
}

}  // namespace

TEST(Walker, ListingsOfManyReadsInListingOrderWithHandlesClosedEarly) {
    TempDir t;
    const fs::path big = t / "big";
    many_files(big, 3000, "f");
    // A chain of folders inside `big`: with fewer handles than levels, entering it makes the
    // walk read the rest of `big` ahead and close it part way through a read.
    fs::path chain = big / "chain";
    for (int level = 0; level < 4; ++level) {
        chain /= "c" + std::to_string(level);
        write_file(chain / "leaf", "x");
    }
    std::size_t everything = 1;  // the start
    for (auto it = fs::recursive_directory_iterator(big); it != fs::recursive_directory_iterator(); ++it) ++everything;

    for (std::size_t max_open : {10, 2, 1}) {
        SCOPED_TRACE(max_open);
        platform::Walker walker(big, 100, max_open);
        std::vector<std::string> top;  // the start's own entries, in the walk's order
        std::size_t seen = 0, errors = 0;
        while (auto item = walker.next()) {
            if (!item->entry) {
                ++errors;
                continue;
            }
            ++seen;
            if (item->entry->depth == 1) top.push_back(item->entry->path.filename());
        }
        EXPECT_EQ(errors, 0u);
        EXPECT_EQ(seen, everything);
        EXPECT_EQ(top, listing_order(big));
    }

    std::vector<std::string> names;
    EXPECT_EQ(platform::list_names(big, names), std::nullopt);
    EXPECT_EQ(names, listing_order(big));
}

TEST(ParallelWalk, FilesInTheSequentialWalksOrderHoweverItSplits) {
    TempDir t;
    const fs::path root = t / "root";
    std::mt19937 rng(11);
    std::vector<fs::path> dirs = {root};
    for (int i = 0; i < 40; ++i) {
        dirs.push_back(dirs[rng() % dirs.size()] / ("d" + std::to_string(i)));
        fs::create_directories(dirs.back());
    }
    for (int i = 0; i < 300; ++i) make_sparse(dirs[rng() % dirs.size()] / ("f" + std::to_string(i)), rng() % 5000);
    // One huge folder, its files listed around sub-folders of their own.
    const fs::path huge = dirs[3] / "huge";
    many_files(huge, 2600, "h");
    for (int i = 0; i < 6; ++i)
        make_sparse(huge / ("sub" + std::to_string(i)) / "inner", 7u * static_cast<unsigned>(i));
    // Left out by both: links and special files.
    fs::create_symlink(huge / "h" / "nowhere", huge / "link");
    fs::create_directory_symlink(dirs[1], huge / "dirlink");
    ASSERT_EQ(::mkfifo((huge / "fifo").c_str(), 0644), 0);

    for (std::size_t depth : {20, 4, 1}) {
        const Files want = walker_files(root, depth);
        ASSERT_FALSE(want.empty());
        // The default split, a task per file, and uneven runs.
        for (auto [above, per_task] : {std::pair<std::size_t, std::size_t>{2048, 512}, {0, 1}, {3, 7}}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " split above " << above << " by " << per_task);
            EXPECT_EQ(parallel_files(root, depth, above, per_task), want);
        }
    }
}

namespace {

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n - 1;  // the listing's own
}

}  // namespace

TEST(Walker, EveryEntryCanBeOpenedThroughItsFolderWithinTheHandleLimit) {
    // Folders beside and below each other, a link to a folder and a link to a file: each
    // entry the walk hands out is found through the descriptor of the folder that listed it,
    // and no more folders are open between two steps than the walk was allowed.
    TempDir t;
    const fs::path root = t / "root";
    for (const char* dir : {"a/b/c/d", "a/e", "f/g", "h"})
        for (int i = 0; i < 3; ++i) write_file(root / dir / ("x" + std::to_string(i)), "1");
    write_file(t / "outside/inner/y", "2");
    fs::create_directory_symlink(t / "outside", root / "a/b/to-outside");
    fs::create_symlink(root / "h/x0", root / "f/to-file");

    for (auto links : {platform::Links::Own, platform::Links::Follow}) {
        for (std::size_t max_open : {1, 2, 10}) {
            SCOPED_TRACE(testing::Message()
                         << (links == platform::Links::Own ? "own" : "follow") << ", " << max_open << " handles");
            const std::size_t before = open_descriptors();
            platform::Walker walker(root, 100, max_open, links);
            std::size_t entries = 0, most_open = 0;
            while (auto item = walker.next()) {
                ASSERT_TRUE(item->entry) << item->error->path;
                most_open = std::max(most_open, open_descriptors() - before);
                const auto& e = *item->entry;
                if (e.depth == 0) {
                    EXPECT_EQ(walker.dir_fd(), -1);
                    continue;
                }
                ++entries;
                const auto through = platform::entry_info_at(walker.dir_fd(), e.path.filename().c_str());
                const auto by_path = platform::entry_info(e.path);
                ASSERT_TRUE(through && by_path) << e.path;
                EXPECT_TRUE(through->same_file(*by_path)) << e.path;
            }
            EXPECT_EQ(entries, links == platform::Links::Own ? 22u : 24u);
            EXPECT_LE(most_open, max_open);
            EXPECT_EQ(open_descriptors(), before);
        }
    }
}

TEST(Walker, AFolderMovedAwayWhileWalkedLeavesTheRestOfItsParent) {
    // With one handle, the parent's listing is read ahead and the parent closed while its
    // sub-folder is walked; the sub-folder is moved elsewhere meanwhile, so the parent is
    // opened again from the start, not through the moved folder's "..".
    TempDir t;
    const fs::path root = t / "root";
    write_file(root / "a/sub/inner", "1");
    // Files listed after the sub-folder too.
    int files = 0;
    while (files < 20 || listing_order(root / "a").back() == "sub")
        write_file(root / "a" / ("z" + std::to_string(files++)), "1");
    for (std::size_t max_open : {1, 10}) {
        SCOPED_TRACE(max_open);
        std::size_t rest = 0, errors = 0;
        bool moved = false;
        platform::Walker walker(root, 100, max_open);
        while (auto item = walker.next()) {
            if (!item->entry) {
                ++errors;
                continue;
            }
            const auto& e = *item->entry;
            if (e.path.filename() == "inner" && !moved) {
                fs::rename(root / "a/sub", t / "moved");
                moved = true;
            }
            if (e.depth == 2 && e.path.filename() != "sub") {
                ++rest;
                const auto through = platform::entry_info_at(walker.dir_fd(), e.path.filename().c_str());
                EXPECT_TRUE(through && through->is_file()) << e.path;
            }
        }
        EXPECT_TRUE(moved);
        EXPECT_EQ(rest, static_cast<std::size_t>(files));
        EXPECT_EQ(errors, 0u);
        fs::rename(t / "moved", root / "a/sub");
    }
}

TEST(ParallelWalk, OpenFoldersStayFewWhateverTheTreesSize) {
    // A folder stays open while its sub-folders, opened relative to it, are walked: a walk holds a few
    // folders for each busy worker, never one for each folder of the tree.
    TempDir t;
    const fs::path root = t / "root";
    std::vector<fs::path> level = {root};
    for (int depth = 0; depth < 3; ++depth) {
        std::vector<fs::path> below;
        for (const auto& dir : level)
            for (int i = 0; i < 6; ++i) below.push_back(dir / ("d" + std::to_string(i)));
        level = std::move(below);
    }
    for (const auto& dir : level) make_sparse(dir / "f", 1);
    const std::size_t before = open_descriptors();
    std::atomic<std::size_t> most{0};
    platform::ParallelWalk<std::size_t> walk;
    walk.max_depth = 10;
    walk.on_file = [&](std::size_t& files, const platform::WalkFolder&, const platform::DirEntry&) {
        ++files;
        const std::size_t now = open_descriptors();
        std::size_t seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {}
    };
    walk.append = [](std::size_t& into, std::size_t&& later) { into += later; };
    EXPECT_EQ(walk.run(root.native()), level.size());
    // Each worker: the folders of the levels it is in, and its own listing of /proc/self/fd.
    const std::size_t threads = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
    EXPECT_LE(most.load(), before + threads * (3 + 2));
    EXPECT_EQ(open_descriptors(), before);
}
