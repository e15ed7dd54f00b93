// The two walks the scan and the finders read folders with, on folders that take the
// kernel several reads to list: the sequential walker (listing order, handle limit) and
// the parallel walk (the sequential walk's files in its order, however it splits them).
#include <gtest/gtest.h>
#include <sys/stat.h>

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
    walk.on_file = [](Files& part, const std::string& folder, const platform::DirEntry& e) {
        part.emplace_back(platform::join_path(folder, e.name), e.info ? e.info->size : 0);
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
