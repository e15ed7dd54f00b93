// What every walk does with a folder it listed that is swapped, just before the walk opens
// it, for a link to a large folder elsewhere or for another folder: it is left out, never
// followed, whichever walk, finder or copy meets it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "archive/candidates.h"
#include "browser/browser_caches.h"
#include "duplicates/duplicates.h"
#include "largefiles/largefiles.h"
#include "oldapps/old_apps.h"
#include "appfootprint/footprints.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/parallel_walk.h"
#include "platform/tree_copy.h"
#include "platform/walker.h"
#include "privacy/privacy_scan.h"
#include "scanner/dir_scan.h"
#include "scanner/system_state.h"
#include "test_support.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
// What the folder elsewhere holds: more than any walk here finds without it.
constexpr std::uint64_t kElsewhere = 64 * MiB;

// A link can be refused by not following it. Another real folder opens without complaint and can
// be told apart only by comparing its identity with what was listed.
enum class Swap { Link, OtherFolder };

const char* swap_name(Swap how) { return how == Swap::Link ? "a link to a folder elsewhere" : "another folder"; }

// Replaces the folder `target` when a walk is about to open it for the `nth` time: the
// folder goes away (out of every walk's reach) and a link to `elsewhere`, or `elsewhere`
// itself, takes its place.
class FolderSwapper {
public:
    // The hook keeps a pointer to this object, so the object has to stay in place and outlive the
    // walk. `target` must already be in normal form, because each opened path is normalised before
    // the comparison and `target_` is not.
    FolderSwapper(Swap how, fs::path target, fs::path elsewhere, fs::path away, int nth)
        : how_(how), target_(std::move(target)), elsewhere_(std::move(elsewhere)), away_(std::move(away)), nth_(nth) {
        platform::set_listed_open_hook([this](const fs::path& path) { opening(path); });
    }
    // Takes the hook off before the members go; a later walk would otherwise call into a destroyed
    // object.
    ~FolderSwapper() { platform::set_listed_open_hook(nullptr); }
    int swaps() {
        std::lock_guard lock(mutex_);
        return swaps_;
    }

private:
    // Runs inside the walk, just before each opening and possibly on several threads. The lock is
    // held through the renames, so no other thread passes the hook while the swap is half done.
    void opening(const fs::path& path) {
        std::lock_guard lock(mutex_);
        // Other paths return before the count goes up. The count keeps rising past `nth_`, so the
        // swap happens once: with `nth_` 2 the first opening only counts, the second swaps, and a
        // third finds 3 and returns.
        if (path.lexically_normal() != target_ || ++openings_ != nth_) return;
        ++swaps_;
        // The target has to leave first, since its name must be free for the link or the other
        // folder.
        fs::rename(target_, away_);
        if (how_ == Swap::Link) fs::create_directory_symlink(elsewhere_, target_);
        else fs::rename(elsewhere_, target_);
    }

    Swap how_;
    fs::path target_, elsewhere_, away_;
    int nth_;
    std::mutex mutex_;
    int openings_ = 0;
    int swaps_ = 0;
};

// Adds up file sizes in partial sums that `append` joins. Addition gives the same total however
// the walk splits its work, and a file without info counts as 0.
std::uint64_t parallel_walk_bytes(const fs::path& root) {
    platform::ParallelWalk<std::uint64_t> walk;
    walk.max_depth = 20;
    walk.on_file = [](std::uint64_t& sum, const auto&, const platform::DirEntry& e) {
        sum += e.info ? e.info->size : 0;
    };
    walk.append = [](std::uint64_t& into, std::uint64_t&& later) { into += later; };
    return walk.run(root.native());
}

// Adds up the sizes of the files a Walker yields. `max_open` is passed on so that a row can make
// the walk manage with a single open folder.
std::uint64_t walker_bytes(const fs::path& root, std::size_t max_open, platform::Links links) {
    std::uint64_t sum = 0;
    platform::Walker walker(root, 100, max_open, links);
    while (auto item = walker.next()) {
        // An item without an entry is passed over and the loop goes on, so a folder that fails to
        // open costs its own contents and not the rest of the sum. Depth 0 is the root itself.
        if (!item->entry || !item->entry->is_file() || item->entry->depth == 0) continue;
        if (const auto& meta = item->entry->metadata()) sum += meta->size;
    }
    return sum;
}

// Returns the size of the first item picked, or 0 when none is. The rows that use it expect a
// figure above 0, so a finder that reports nothing fails its row too.
template <class T, class Pick>
std::uint64_t size_of(const std::vector<T>& items, Pick pick) {
    for (const auto& item : items)
        if (pick(item)) return item.size_bytes;
    return 0;
}

// One walk: the folder it lists that is swapped (relative to the temporary folder), what
// else it needs, and the figure it reports: exactly `kept` where given (the swapped folder
// left out), else less than the folder elsewhere holds. The swap comes before the `nth`
// opening of the folder (a finder that walks it twice has it swapped for the second walk).
struct Row {
    const char* what;
    // The test puts a file `small` of 1000 bytes in this folder before `build` runs. A walk that
    // still counted the original folder would therefore be off by 1000: 4000 instead of 3000.
    std::string swapped;
    std::function<void(const fs::path& t)> build;
    std::function<std::uint64_t(const fs::path& t)> figure;
    // Absent for the two tree copies, where only the upper bound is checked, because a copy may
    // stop at the swapped folder with part of the tree written.
    std::optional<std::uint64_t> kept;
    int nth = 1;
};

// The table is built at the first call and kept, so the reference stays valid. Its functions take
// the temporary folder as an argument because each run has a new one.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"folder size", "tree/sub", [](const fs::path& t) { make_sparse(t / "tree/keep", 3000); },
         [](const fs::path& t) { return platform::folder_size(t / "tree"); }, 3000},
        {"walker, ten handles", "tree/a/sub", [](const fs::path& t) { make_sparse(t / "tree/a/keep", 3000); },
         [](const fs::path& t) { return walker_bytes(t / "tree", 10, platform::Links::Own); }, 3000},
        {"walker, one handle, links followed", "tree/a/sub",
         [](const fs::path& t) {
             make_sparse(t / "tree/a/keep", 3000);
             // This file lies beside the swapped branch: 3000 + 500 shows that leaving out `sub`
             // loses nothing from its neighbours.
             make_sparse(t / "tree/b/keep", 500);
         },
         [](const fs::path& t) { return walker_bytes(t / "tree", 1, platform::Links::Follow); }, 3500},
        {"parallel walk", "tree/a/sub", [](const fs::path& t) { make_sparse(t / "tree/a/keep", 3000); },
         [](const fs::path& t) { return parallel_walk_bytes(t / "tree"); }, 3000},
        {"what a copy must hold", "tree/a/sub", [](const fs::path& t) { make_sparse(t / "tree/a/keep", 3000); },
         [](const fs::path& t) { return platform::source_tally(t / "tree").bytes; }, 3000},
        {"tree copy, links followed", "tree/a/sub", [](const fs::path& t) { make_sparse(t / "tree/a/keep", 3000); },
         [](const fs::path& t) {
             (void)platform::copy_folder(t / "tree", t / "copy");
             // The copy's own result is ignored; what counts is how many bytes reached the
             // destination, whether or not the copy gave up.
             return platform::tree_tally(t / "copy").bytes;
         },
         std::nullopt},
        {"tree copy as it stands", "tree/a/sub", [](const fs::path& t) { make_sparse(t / "tree/a/keep", 3000); },
         [](const fs::path& t) {
             (void)platform::copy_folder_as_is(t / "tree", t / "copy");
             return platform::tree_tally(t / "copy").bytes;
         },
         std::nullopt},
        {"browser cache", "home/Library/Caches/Google/Chrome/sub",
         [](const fs::path& t) { make_sparse(t / "home/Library/Caches/Google/Chrome/keep", 3000); },
         [](const fs::path&) {
             // The finder takes no path. It looks below HOME, which the test points into the
             // temporary folder, so the lambda has no use for its argument.
             return size_of(browser::detect_browser_caches(),
                            [](const auto& c) { return c.browser == "Google Chrome"; });
         },
         3000},
        {"privacy item", "home/Library/Suggestions/sub",
         [](const fs::path& t) { make_sparse(t / "home/Library/Suggestions/keep", 3000); },
         [](const fs::path&) {
             return size_of(privacy::scan_privacy(), [](const auto& i) { return i.app == "Spotlight"; });
         },
         3000},
        {"old app", "Applications/Old.app/Contents/sub",
         [](const fs::path& t) { make_sparse(t / "Applications/Old.app/Contents/keep", 3000); },
         [](const fs::path&) {
             // Applications are found through the replaced system roots rather than through HOME.
             return size_of(oldapps::find_old_apps(0), [](const auto& a) { return a.name == "Old"; });
         },
         3000},
        {"app footprint", "Applications/Big.app/Contents/sub",
         [](const fs::path& t) { make_sparse(t / "Applications/Big.app/Contents/keep", 120 * MiB); },
         [](const fs::path&) {
             const auto found = appfootprint::analyze_footprints();
             // The app made by this row is the only one below the replaced Applications folder, so
             // the first result needs no check of its name.
             return found.empty() ? 0 : found.front().app_size;
         },
         120 * MiB},
        {"archive candidate", "home/Projects/proj/sub",
         [](const fs::path& t) {
             // These two bytes are part of the expected figure: 60,000,000 + 2 = 60,000,002,
             // without the 1000 of `sub/small`.
             write_file(t / "home/Projects/proj/package.json", "{}");
             make_sparse(t / "home/Projects/proj/keep", 60'000'000);
             // `small` was written by the test moments earlier, so it is aged along with the
             // others; no file of the project is left with a fresh time.
             for (const char* p : {"proj/package.json", "proj/keep", "proj/sub/small"})
                 age_days(t / "home/Projects" / p, 200, 200);
         },
         [](const fs::path&) {
             return size_of(archive::find_archive_candidates(), [](const auto& c) { return c.name == "proj"; });
         },
         60'000'002, 2},
        {"storage scan", "home/Downloads/proj/sub",
         [](const fs::path& t) { make_sparse(t / "home/Downloads/proj/keep", 2 * MiB); },
         [](const fs::path& t) {
             return size_of(scanner::scan_directory(t / "home/Downloads", "Downloads", "Downloads", {}),
                            [](const auto& i) { return i.name == "proj"; });
         },
         2 * MiB},
        {"large files", "home/Downloads/x/sub",
         [](const fs::path& t) { make_sparse(t / "home/Downloads/x/keep", 2 * MiB); },
         [](const fs::path&) {
             std::uint64_t sum = 0;
             // Everything found is added up, not just `keep`, so reaching the file elsewhere would
             // show as 66 MiB instead of 2.
             for (const auto& f : largefiles::find_large_files(1)) sum += f.size_bytes;
             return sum;
         },
         2 * MiB},
        {"duplicates", "home/Downloads/x/sub",
         [](const fs::path& t) {
             // A copy of what lies elsewhere, and one group that stays.
             make_sparse(t / "home/Documents/copy-of-elsewhere", kElsewhere);
             // This pair wastes one copy, 2 MiB. If the walk entered the swapped folder, the 64
             // MiB file there would pair with its copy in Documents and raise the total to 66 MiB.
             make_sparse(t / "home/Documents/a", 2 * MiB);
             make_sparse(t / "home/Downloads/x/a", 2 * MiB);
         },
         [](const fs::path&) {
             std::uint64_t wasted = 0;
             for (const auto& g : duplicates::find_duplicates()) wasted += g.total_wasted;
             return wasted;
         },
         2 * MiB},
    };
    return table;
}

}  // namespace

// Runs each row once per kind of swap, in a new temporary folder, and checks both that the swap
// took place and what the walk made of it.
TEST(ListedFolderSwap, EveryWalkLeavesOutAFolderSwappedJustBeforeItIsOpened) {
    for (Swap how : {Swap::Link, Swap::OtherFolder}) {
        for (const Row& row : rows()) {
            SCOPED_TRACE(std::string(row.what) + ", the folder swapped for " + swap_name(how));
            TempDir t;
            // HOME and the system roots both point into the temporary folder, so the finders'
            // figures do not depend on what the machine holds.
            ScopedEnv home("HOME", (t / "home").string());
            platform::ScopedRoots roots{
                platform::SystemRoots{t / "Applications", t / "Library", t / "Volumes", "/proc", "/sys"}};
            fs::create_directories(t / "home");
            // Comes before `build`, because the archive row changes the times of `sub/small` and
            // needs it to exist.
            make_sparse(t / row.swapped / "small", 1000);
            make_sparse(t / "elsewhere/big", kElsewhere);
            row.build(t.path());
            // Declared last, so it is destroyed first: the hook is gone before the environment is
            // restored and the temporary folder removed.
            FolderSwapper swapper(how, t / row.swapped, t / "elsewhere", t / "away", row.nth);
            const std::uint64_t figure = row.figure(t.path());
            // Shows that the walk really reached the folder. Without it, a walk that never opened
            // the folder would meet the loose bound of the tree copies without testing anything.
            EXPECT_EQ(swapper.swaps(), 1);
            if (row.kept) EXPECT_EQ(figure, *row.kept);
            else EXPECT_LT(figure, kElsewhere);
        }
    }
}

// Checks the opening functions directly, without a walk: a matching entry opens, and each kind of
// mismatch gives its own error code.
TEST(ListedOpen, OnlyTheEntryListedIsOpenedNeverThroughALink) {
    // A folder `d` holding the files f and g of one length, the folders sub and other, and a
    // link to f; each case lists one entry through the folder's descriptor, changes what
    // stands there, then opens it as listed.
    struct Case {
        const char* what;
        const char* name;
        bool folder;
        // Chooses whose info is listed, the link's target or the entry itself, and is then passed
        // to the open as leave to follow a link.
        bool listed_link;
        std::function<void(const fs::path& d)> change;
        int error;  // 0: opened
    };
    const std::vector<Case> cases = {
        {"a file as listed", "f", false, false, [](const fs::path&) {}, 0},
        {"a file swapped for a link to another file of its length", "f", false, false,
         [](const fs::path& d) {
             // `g` is as long as `f`, so the size cannot give the swap away. The link itself is
             // refused, with ELOOP.
             fs::remove(d / "f");
             fs::create_symlink(d / "g", d / "f");
         },
         ELOOP},
        {"a file moved away and a link to it put in its place", "f", false, false,
         [](const fs::path& d) {
             // The link leads to the very file that was listed, so comparing identities would find
             // a match. It is still refused, because the entry was not listed as a link.
             fs::rename(d / "f", d / "moved");
             fs::create_symlink(d / "moved", d / "f");
         },
         ELOOP},
        {"a file swapped for another file of its length", "f", false, false,
         [](const fs::path& d) { fs::rename(d / "g", d / "f"); }, ENOENT},
        {"a file grown since", "f", false, false, [](const fs::path& d) { fs::resize_file(d / "f", 4000); }, EINVAL},
        {"a file swapped for a named pipe", "f", false, false,
         [](const fs::path& d) {
             // A plain read-only open of a pipe waits for a writer, and none comes here; the case
             // ends only because the open does not wait.
             fs::remove(d / "f");
             ASSERT_EQ(::mkfifo((d / "f").c_str(), 0600), 0);
         },
         ENOENT},
        {"a link listed as one, followed", "link", false, true, [](const fs::path&) {}, 0},
        {"a link listed as one that leads elsewhere since", "link", false, true,
         [](const fs::path& d) {
             // Following is allowed here, so the open gets as far as `g`; only the target's
             // identity shows that it is not the file listed.
             fs::remove(d / "link");
             fs::create_symlink(d / "g", d / "link");
         },
         ENOENT},
        {"a folder as listed", "sub", true, false, [](const fs::path&) {}, 0},
        {"a folder swapped for a link to another folder", "sub", true, false,
         [](const fs::path& d) {
             // For a folder the refused link shows as ENOTDIR rather than ELOOP: Linux answers so
             // when an open both demands a directory and declines links.
             fs::rename(d / "sub", d / "moved");
             fs::create_directory_symlink(d / "other", d / "sub");
         },
         ENOTDIR},
        {"a folder swapped for another folder", "sub", true, false,
         [](const fs::path& d) {
             // The newcomer is a real folder and would open normally, so only its identity differs
             // from the listing.
             fs::rename(d / "sub", d / "moved");
             fs::rename(d / "other", d / "sub");
         },
         ENOENT},
        {"a folder swapped for a file", "sub", true, false,
         [](const fs::path& d) {
             fs::rename(d / "sub", d / "moved");
             fs::rename(d / "g", d / "sub");
         },
         ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        const fs::path d = t / "d";
        make_sparse(d / "f", 3000);
        make_sparse(d / "g", 3000);
        fs::create_directories(d / "sub");
        fs::create_directories(d / "other");
        fs::create_symlink(d / "f", d / "link");
        // Listing and opening both go by name relative to this descriptor, so a change made in
        // between is met at the same name in the same folder.
        const int dir = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dir, 0);
        // For a link the target's info is needed, since the descriptor opened later refers to the
        // target and is compared with this.
        const auto listed =
            c.listed_link ? platform::target_info_at(dir, c.name) : platform::entry_info_at(dir, c.name);
        ASSERT_TRUE(listed);
        c.change(d);
        errno = 0;
        const int fd = c.folder ? platform::open_listed_dir(dir, c.name, *listed, c.listed_link)
                                : platform::open_listed_file(dir, c.name, *listed, c.listed_link);
        // Read straight after the open, before another call can overwrite errno; a successful open
        // counts as 0 whatever errno holds.
        const int error = fd < 0 ? errno : 0;
        EXPECT_EQ(error, c.error) << platform::system_text(error);
        if (fd >= 0) {
            // Asks the descriptor and not the name, so it tells which file was really opened.
            const auto opened = platform::open_info(fd);
            EXPECT_TRUE(opened && opened->same_file(*listed));
            // A file is read as usual, without O_NONBLOCK.
            EXPECT_TRUE(c.folder || (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0);
            ::close(fd);
        }
        ::close(dir);
    }
}
