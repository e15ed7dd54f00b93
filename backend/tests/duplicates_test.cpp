#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "duplicates/content.h"
#include "platform/files.h"
#include "duplicates/duplicates.h"
#include "lib/commands.h"
#include "platform/text.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr std::uint64_t MiB = 1048576;

// One entry of a fixture home: a sparse file whose first bytes are `head` and, when
// `mark` is set, one byte `mark` at offset `mark_at`; or a hard or symbolic link.
struct Node {
    std::string path;
    std::uint64_t size = 0;
    std::string head;
    std::uint64_t mark_at = 0;
    char mark = 0;
    std::string hard_link_to;  // relative to home
    std::string symlink_to;  // link text, as written
};

Node file(std::string path, std::uint64_t size, std::string head, std::uint64_t mark_at = 0, char mark = 0) {
    Node n;
    n.path = std::move(path);
    n.size = size;
    n.head = std::move(head);
    n.mark_at = mark_at;
    n.mark = mark;
    return n;
}
Node hard_link(std::string path, std::string target) {
    Node n;
    n.path = std::move(path);
    n.hard_link_to = std::move(target);
    return n;
}
Node sym_link(std::string path, std::string target) {
    Node n;
    n.path = std::move(path);
    n.symlink_to = std::move(target);
    return n;
}

// The files at `paths` as a walk lists them now (one that is not there has no identity).
std::vector<duplicates::ListedFile> listed(const std::vector<std::string>& paths) {
    std::vector<duplicates::ListedFile> out;
    for (const auto& p : paths) {
        duplicates::ListedFile f;
        f.path = p;
        f.name_at = p.rfind('/') + 1;
        if (auto folder = platform::target_info(p.substr(0, f.name_at))) f.folder = folder->id();
        if (auto own = platform::entry_info(p)) f.file = own->id();
        out.push_back(std::move(f));
    }
    return out;
}

void put_bytes(const fs::path& p, std::uint64_t offset, const std::string& bytes) {
    int fd = ::open(p.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

void build(const fs::path& home, const std::vector<Node>& nodes) {
    for (const auto& n : nodes) {
        const fs::path p = home / n.path;
        fs::create_directories(p.parent_path());
        if (!n.symlink_to.empty()) {
            fs::create_symlink(n.symlink_to, p);
        } else if (!n.hard_link_to.empty()) {
            fs::create_hard_link(home / n.hard_link_to, p);
        } else {
            make_sparse(p, n.size);
            if (!n.head.empty()) put_bytes(p, 0, n.head);
            if (n.mark) put_bytes(p, n.mark_at, std::string(1, n.mark));
        }
    }
}

// The groups as lists of paths relative to home.
std::vector<std::vector<std::string>> relative_groups(const std::vector<duplicates::DuplicateGroup>& groups,
                                                      const fs::path& home) {
    std::vector<std::vector<std::string>> out;
    for (const auto& g : groups) {
        std::vector<std::string> rel;
        for (const auto& p : g.paths) rel.push_back(fs::path(p).lexically_relative(home).string());
        out.push_back(rel);
    }
    return out;
}

struct Case {
    const char* name;
    std::vector<Node> nodes;
    std::vector<std::vector<std::string>> expected;
};

}  // namespace

TEST(FindDuplicates, GroupsOnlyFilesThatAreTrulyEqual) {
    const std::vector<Case> cases = {
        {"true copies across the three roots, Desktop first",
         {file("Documents/sub/a.bin", 10 * MiB, "alpha"), file("Downloads/a.bin", 10 * MiB, "alpha"),
          file("Desktop/a.bin", 10 * MiB, "alpha")},
         {{"Desktop/a.bin", "Documents/sub/a.bin", "Downloads/a.bin"}}},
        {"1 MiB is the least size",
         {file("Desktop/s1", MiB - 1, "s"), file("Documents/s2", MiB - 1, "s"), file("Desktop/m1", MiB, "m"),
          file("Documents/m2", MiB, "m")},
         {{"Desktop/m1", "Documents/m2"}}},
        {"equal first 4096 bytes but a different tail: split, the odd ones dropped",
         {file("Documents/t1", 3 * MiB, "t"), file("Desktop/t2", 3 * MiB, "t", 3 * MiB - 1, 'x'),
          file("Downloads/t3", 3 * MiB, "t"), file("Downloads/t4", 3 * MiB, "t", 2 * MiB + 5, 'y')},
         {{"Documents/t1", "Downloads/t3"}}},
        {"one prefix, two different tails: two groups of one size",
         {file("Desktop/u1", 2 * MiB, "u", MiB, 'a'), file("Documents/u3", 2 * MiB, "u", MiB, 'b'),
          file("Downloads/u2", 2 * MiB, "u", MiB, 'a'), file("Downloads/sub/u4", 2 * MiB, "u", MiB, 'b')},
         {{"Desktop/u1", "Downloads/u2"}, {"Documents/u3", "Downloads/sub/u4"}}},
        {"different within the first 4096 bytes",
         {file("Desktop/p1", 2 * MiB, "p"), file("Documents/p2", 2 * MiB, "q")},
         {}},
        {"hard links are one file, a real copy still counts",
         {file("Documents/h", 2 * MiB, "h"), hard_link("Downloads/h-link", "Documents/h"),
          file("Desktop/k", 4 * MiB, "k"), file("Documents/k", 4 * MiB, "k"),
          hard_link("Downloads/k-link", "Documents/k")},
         {{"Desktop/k", "Documents/k"}}},
        {"a root linked to another folder is followed, a root reached twice counts once",
         {file("Elsewhere/e.bin", 3 * MiB, "e"), sym_link("Desktop", "Elsewhere"),
          file("Documents/e.bin", 3 * MiB, "e"), file("Documents/r.bin", 5 * MiB, "r"),
          sym_link("Downloads", "Documents")},
         {{"Desktop/e.bin", "Documents/e.bin"}}},
        {"a link to a file, and a folder link below a root, are not followed",
         {file("Desktop/f.bin", 2 * MiB, "f"), sym_link("Downloads/f-link.bin", "../Desktop/f.bin"),
          file("Elsewhere/g.bin", 2 * MiB, "g"), file("Documents/g.bin", 2 * MiB, "g"),
          sym_link("Documents/dirlink", "../Elsewhere")},
         {}},
        {"four nested folders are searched, five are not",
         {file("Documents/1/2/3/4/deep.bin", 2 * MiB, "d"), file("Desktop/deep.bin", 2 * MiB, "d"),
          file("Documents/1/2/3/4/5/deeper.bin", 3 * MiB, "D"), file("Desktop/deeper.bin", 3 * MiB, "D")},
         {{"Desktop/deep.bin", "Documents/1/2/3/4/deep.bin"}}},
        {"largest waste first",
         {file("Desktop/w3a", 3 * MiB, "3"), file("Documents/w3b", 3 * MiB, "3"), file("Desktop/w10a", 10 * MiB, "X"),
          file("Documents/w10b", 10 * MiB, "X"), file("Desktop/w5a", 5 * MiB, "5"),
          file("Documents/w5b", 5 * MiB, "5")},
         {{"Desktop/w10a", "Documents/w10b"}, {"Desktop/w5a", "Documents/w5b"}, {"Desktop/w3a", "Documents/w3b"}}},
        {"a root that is a file, or a link to one, is its walk's only entry",
         {file("Desktop", 2 * MiB, "r"), file("Documents/r.bin", 2 * MiB, "r"), file("Elsewhere/r.bin", 2 * MiB, "r"),
          sym_link("Downloads", "Elsewhere/r.bin")},
         {{"Desktop", "Documents/r.bin", "Downloads"}}},
        {"Downloads missing: the other roots are still searched",
         {file("Desktop/x1", 2 * MiB, "x"), file("Documents/x2", 2 * MiB, "x")},
         {{"Desktop/x1", "Documents/x2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path home = tmp / "home";
        fs::create_directories(home);
        build(home, c.nodes);
        ScopedEnv env("HOME", home.string());
        const auto groups = duplicates::find_duplicates();
        EXPECT_EQ(relative_groups(groups, home), c.expected);
        for (const auto& g : groups) {
            EXPECT_EQ(g.count, g.paths.size());
            EXPECT_EQ(g.total_wasted, g.size_bytes * (g.count - 1));
            EXPECT_EQ(g.file_name, fs::path(g.paths.front()).filename().string());
        }
    }
}

TEST(FindDuplicates, HashTextIsTheFirstEightBytesAsOneNumber) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("\x25\x50\x44\x46\x2D\x31\x2E\x34"
                     "rest",
                     12),
         "255044462d312e34"},
        {std::string("\x00\x00\x00\x1C\x66\x74\x79\x70"
                     "isom",
                     12),
         "1c66747970"},
        {std::string("\x01\x02\x03", 3), "10203"},
        {std::string(8, '\0') + "x", "0"},
        {"", "0"},
        {std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 9), "ffffffffffffffff"},
    };
    for (const auto& [prefix, text] : cases) EXPECT_EQ(duplicates::hash_text(prefix), text);
}

TEST(FindDuplicates, CommandWritesGroupsWithSharedHashAndNamesThatReadBack) {
    TempDir tmp;
    const fs::path home = tmp / "home";
    const std::string pdf("%PDF-1.4", 8);
    build(home, {file("Desktop/bad\xFF.pdf", 2 * MiB, pdf + "one"), file("Documents/copy.pdf", 2 * MiB, pdf + "one"),
                 file("Desktop/big.pdf", 3 * MiB, pdf + "two"), file("Downloads/big.pdf", 3 * MiB, pdf + "two")});
    ScopedEnv env("HOME", home.string());
    lib::Request request;
    request.name = "detect_duplicates";
    const auto reply = lib::handle_request(request);
    ASSERT_TRUE(reply.ok);
    const auto json = platform::Json::parse(reply.json);
    ASSERT_EQ(json.size(), 2u);
    std::vector<std::string> keys;
    for (const auto& item : json[0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"hash", "file_name", "size_bytes", "count", "total_wasted", "paths"}));
    // Groups of different sizes with one eight-byte signature share their hash text.
    EXPECT_EQ(json[0]["hash"], "255044462d312e34");
    EXPECT_EQ(json[1]["hash"], "255044462d312e34");
    EXPECT_EQ(json[0]["file_name"], "big.pdf");
    EXPECT_EQ(json[0]["total_wasted"], 3 * MiB);
    EXPECT_EQ(json[1]["file_name"],
              "bad\xEF\xB7\x90"
              "FF.pdf");
    EXPECT_EQ(platform::path_from_text(json[1]["paths"][0].get<std::string>()), home / "Desktop/bad\xFF.pdf");
    EXPECT_EQ(json[1]["count"], 2);
}

TEST(FindDuplicates, ReadingLeavesAccessTimesAlone) {
    TempDir tmp;
    const fs::path home = tmp / "home";
    build(home, {file("Desktop/old.mov", 3 * MiB, "o"), file("Documents/old.mov", 3 * MiB, "o")});
    for (const char* rel : {"Desktop/old.mov", "Documents/old.mov"}) age_days(home / rel, 40, 50);
    struct stat before {};
    ASSERT_EQ(::stat((home / "Desktop/old.mov").c_str(), &before), 0);
    ScopedEnv env("HOME", home.string());
    ASSERT_EQ(duplicates::find_duplicates().size(), 1u);
    for (const char* rel : {"Desktop/old.mov", "Documents/old.mov"}) {
        struct stat after {};
        ASSERT_EQ(::stat((home / rel).c_str(), &after), 0);
        EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec) << rel;
    }
}

TEST(FindDuplicates, OpensFilesOfOtherOwnersWithoutNoatime) {
    if (running_as_root()) GTEST_SKIP() << "root may set O_NOATIME on any file";
    // A readable file owned by root: O_NOATIME is refused, the plain open must follow.
    const int etc = ::open("/etc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(etc, 0);
    for (const char* p : {"passwd", "hostname"}) {
        struct stat st {};
        const auto info = platform::entry_info_at(etc, p);
        if (::fstatat(etc, p, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid == ::geteuid() || !info) continue;
        int fd = platform::open_listed_file(etc, p, *info);
        EXPECT_GE(fd, 0) << p;
        if (fd >= 0) ::close(fd);
        ::close(etc);
        return;
    }
    ::close(etc);
    GTEST_SKIP() << "no readable file of another owner";
}

TEST(FindDuplicates, UnopenableFileIsLeftOut) {
    if (running_as_root()) GTEST_SKIP() << "root opens any file";
    TempDir tmp;
    const fs::path home = tmp / "home";
    build(home, {file("Desktop/a", 2 * MiB, "a"), file("Documents/a", 2 * MiB, "a"), file("Downloads/a", 2 * MiB, "a"),
                 file("Desktop/b", 2 * MiB, "b"), file("Documents/b", 2 * MiB, "b")});
    fs::permissions(home / "Documents/a", fs::perms::none);
    fs::permissions(home / "Documents/b", fs::perms::none);
    ScopedEnv env("HOME", home.string());
    EXPECT_EQ(relative_groups(duplicates::find_duplicates(), home),
              (std::vector<std::vector<std::string>>{{"Desktop/a", "Downloads/a"}}));
}

TEST(EqualClasses, SplitsAtTheFirstDifferenceAndDropsWhatCannotBeRead) {
    // More members than the comparison keeps handles for, so some are reopened per chunk.
    TempDir tmp;
    const std::uint64_t size = 700 * 1024;
    std::vector<std::string> paths;
    std::vector<int> expected_class;  // -1: in no reported class
    for (int i = 0; i < 300; ++i) {
        const fs::path p = tmp / ("f" + std::to_string(i));
        make_sparse(p, size);
        paths.push_back(p.string());
        if (i % 3 == 0) {
            put_bytes(p, size - 1, "Z");  // one class differing only in the last byte
            expected_class.push_back(1);
        } else if (i == 7) {
            put_bytes(p, 300 * 1024, std::to_string(i));  // alone: dropped
            expected_class.push_back(-1);
        } else {
            expected_class.push_back(0);
        }
    }
    paths.push_back((tmp / "missing").string());  // cannot be opened
    expected_class.push_back(-1);
    const fs::path short_file = tmp / "short";
    make_sparse(short_file, size - 10);  // shorter than its recorded size: dropped
    paths.push_back(short_file.string());
    expected_class.push_back(-1);

    const auto classes = duplicates::equal_classes(listed(paths), size, 4096);
    ASSERT_EQ(classes.size(), 2u);
    std::vector<std::vector<std::size_t>> want(2);
    for (std::size_t i = 0; i < expected_class.size(); ++i)
        if (expected_class[i] >= 0) want[expected_class[i]].push_back(i);
    EXPECT_EQ(classes[0], want[1]);  // member 0 is in the "Z" class, so it comes first
    EXPECT_EQ(classes[1], want[0]);
}

namespace {

// Files of one size for the block comparison: every file is sparse (all zero) but for the
// bytes written at the given offsets.
struct Marked {
    std::vector<std::pair<std::uint64_t, char>> marks;
};

std::vector<std::string> marked_files(const TempDir& tmp, std::uint64_t size, const std::vector<Marked>& files) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path p = tmp / ("m" + std::to_string(i));
        make_sparse(p, size);
        for (const auto& [at, byte] : files[i].marks) put_bytes(p, at, std::string(1, byte));
        paths.push_back(p.string());
    }
    return paths;
}

std::uint64_t collide_always(const char*, std::size_t) { return 42; }

}  // namespace

TEST(EqualClasses, SplitAtTheByteThatDiffersWhateverTheBlock) {
    // Not a multiple of any block length, so the last block is a short one.
    const std::uint64_t size = MiB + 123;
    const std::uint64_t kb = 1024;
    using Classes = std::vector<std::vector<std::size_t>>;
    struct Row {
        const char* name;
        std::vector<Marked> files;
        Classes expected;
    };
    const std::vector<Row> rows = {
        {"equal to the end", {{}, {}, {}}, {{0, 1, 2}}},
        {"equal to the end but for the last byte",
         {{}, {{{size - 1, 'x'}}}, {}, {{{size - 1, 'x'}}}},
         {{0, 2}, {1, 3}}},
        {"each file different in the last byte", {{{{size - 1, 'a'}}}, {{{size - 1, 'b'}}}, {{{size - 1, 'c'}}}}, {}},
        {"first byte", {{{{0, 'a'}}}, {}, {}}, {{1, 2}}},
        {"last byte of the first block and first byte of the next",
         {{{{64 * kb - 1, 'a'}}}, {{{64 * kb, 'a'}}}, {}, {{{64 * kb - 1, 'a'}}}},
         {{0, 3}}},
        {"a later block, then a late split of one part",
         {{{{200 * kb, 'p'}}}, {}, {{{200 * kb, 'p'}, {size - 2, 'q'}}}, {}, {{{200 * kb, 'p'}}}},
         {{0, 4}, {1, 3}}},
        {"many files, two survive",
         {{{{5, 'a'}}}, {{{900 * kb, 'b'}}}, {}, {{{size - 1, 'c'}}}, {}, {{{4096, 'd'}}}},
         {{2, 4}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        const auto paths = marked_files(tmp, size, row.files);
        EXPECT_EQ(duplicates::equal_classes(listed(paths), size, 0), row.expected);
        // Every block's hash the same: only the byte comparison can tell files apart.
        EXPECT_EQ(duplicates::equal_classes(listed(paths), size, 0, collide_always), row.expected) << "colliding hash";
    }
}

TEST(EqualClasses, CollidingHashNeverJoinsDifferentFilesInALargeGroup) {
    // Many classes that differ only in their last block, with every hash equal: more first
    // blocks than are kept in memory, so some are read again for the comparison.
    TempDir tmp;
    const std::uint64_t size = 300 * 1024;
    std::vector<Marked> files;
    for (int i = 0; i < 200; ++i) files.push_back(Marked{{{size - 1, static_cast<char>('A' + i % 40)}}});
    const auto paths = marked_files(tmp, size, files);
    const auto classes = duplicates::equal_classes(listed(paths), size, 4096, collide_always);
    ASSERT_EQ(classes.size(), 40u);
    for (std::size_t c = 0; c < classes.size(); ++c) {
        ASSERT_EQ(classes[c].size(), 5u);
        for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(classes[c][k], c + 40 * k);
    }
    EXPECT_EQ(duplicates::equal_classes(listed(paths), size, 4096), classes);
}

TEST(EqualClasses, OpenFilesStayFewWhateverTheGroupSize) {
    auto open_files = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    TempDir tmp;
    const std::uint64_t size = 600 * 1024;
    // 1,500 files read in lockstep to the end, where one in ten differs from the others.
    std::vector<Marked> files(1500);
    for (std::size_t i = 3; i < files.size(); i += 10) files[i].marks = {{size - 1, 'z'}};
    const auto paths = marked_files(tmp, size, files);
    const std::size_t before = open_files();
    std::atomic<std::size_t> most{0};
    const duplicates::BlockHash watch = [&](const char* data, std::size_t len) {
        const std::size_t now = open_files();
        std::size_t seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {}
        return static_cast<std::uint64_t>(data[len - 1]);
    };
    const auto classes = duplicates::equal_classes(listed(paths), size, 4096, watch);
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0].size(), 1350u);
    EXPECT_EQ(classes[1].size(), 150u);
    EXPECT_GT(most.load(), 0u);
    // The files kept open, one more per read in flight, and the listings of /proc/self/fd.
    const std::size_t threads = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
    EXPECT_LE(most.load(), before + duplicates::kMostFilesHeldOpen + duplicates::kMostFoldersHeldOpen + 2 * threads);
    EXPECT_EQ(open_files(), before);
}

TEST(EqualClasses, FileThatShrinksOrVanishesWhileReadIsLeftOut) {
    TempDir tmp;
    const std::uint64_t size = MiB;
    const auto paths = marked_files(tmp, size, std::vector<Marked>(6));
    std::once_flag once;
    // The first block hashed: by then the reading has begun; the files change under it.
    const duplicates::BlockHash meddle = [&](const char* data, std::size_t len) {
        std::call_once(once, [&] {
            fs::resize_file(paths[1], size - 1);
            fs::remove(paths[4]);
            fs::resize_file(paths[5], 10);
        });
        return duplicates::BlockHash::result_type{len};
    };
    EXPECT_EQ(duplicates::equal_classes(listed(paths), size, 0, meddle),
              (std::vector<std::vector<std::size_t>>{{0, 2, 3}}));
}

TEST(FindDuplicates, HardLinkInAGroupSplitByItsTail) {
    TempDir tmp;
    const fs::path home = tmp / "home";
    // a and its hard link are one file; c is a copy of a, d differs from a in its last byte.
    build(home, {file("Desktop/a", 2 * MiB, "img"), hard_link("Documents/a-link", "Desktop/a"),
                 file("Documents/d", 2 * MiB, "img", 2 * MiB - 1, 'd'), file("Downloads/c", 2 * MiB, "img"),
                 file("Desktop/e", 3 * MiB, "one"), hard_link("Downloads/e-link", "Desktop/e"),
                 file("Documents/f", 3 * MiB, "one", 3 * MiB - 1, 'f')});
    ScopedEnv env("HOME", home.string());
    const auto groups = duplicates::find_duplicates();
    EXPECT_EQ(relative_groups(groups, home), (std::vector<std::vector<std::string>>{{"Desktop/a", "Downloads/c"}}));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].hash, "696d670000000000");
}

namespace {

// What a file listed by the walk is replaced with just before it is opened for reading.
enum class Swap { Pipe, LinkToPipe, LongerFile, LinkToCopy, LinkToSibling };

const char* swap_name(Swap how) {
    switch (how) {
        case Swap::Pipe: return "a named pipe";
        case Swap::LinkToPipe: return "a link to a named pipe";
        case Swap::LongerFile: return "a longer file with the same bytes";
        case Swap::LinkToCopy: return "a link to a copy of it";
        case Swap::LinkToSibling: return "a link to another file of its group";
    }
    return "?";
}

// Swaps files under the finder's feet, from its open hook: the `nth` opening (counted from
// 1) of each path chosen by `pick` replaces that path first. Remembers the pipes it made.
// `sibling` names the file a link to another file of the group leads to.
class Swapper {
public:
    Swapper(Swap how, std::function<bool(const std::string&)> pick, int nth,
            std::function<std::string(const std::string&)> sibling = nullptr)
        : how_(how), pick_(std::move(pick)), nth_(nth), sibling_(std::move(sibling)) {
        duplicates::set_open_hook([this](const std::string& path) { opening(path); });
    }
    ~Swapper() { duplicates::set_open_hook(nullptr); }

    std::vector<std::string> swapped() {
        std::lock_guard lock(mutex_);
        return swapped_;
    }
    std::vector<fs::path> pipes() {
        std::lock_guard lock(mutex_);
        return pipes_;
    }

private:
    void opening(const std::string& path) {
        std::lock_guard lock(mutex_);
        if (++opened_[path] != nth_ || !pick_(path)) return;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        std::string head(8, '\0');
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::read(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        ::close(fd);
        if (how_ == Swap::LinkToCopy) fs::copy_file(path, path + ".copy");
        fs::remove(path);
        switch (how_) {
            case Swap::Pipe:
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                pipes_.push_back(path);
                break;
            case Swap::LinkToPipe: {
                const std::string pipe = path + ".pipe";
                ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
                fs::create_symlink(pipe, path);
                pipes_.push_back(pipe);
                break;
            }
            case Swap::LongerFile:
                make_sparse(path, static_cast<std::uint64_t>(st.st_size) + 4096);
                put_bytes(path, 0, head);
                break;
            case Swap::LinkToCopy: fs::create_symlink(path + ".copy", path); break;
            case Swap::LinkToSibling: fs::create_symlink(sibling_(path), path); break;
        }
        swapped_.push_back(path);
    }

    Swap how_;
    std::function<bool(const std::string&)> pick_;
    int nth_;
    std::function<std::string(const std::string&)> sibling_;
    std::mutex mutex_;
    std::map<std::string, int> opened_;
    std::vector<std::string> swapped_;
    std::vector<fs::path> pipes_;
};

// Runs `work` on a thread of its own and tells whether it ended without waiting on one of
// the swapper's pipes. A reader held by a pipe is let go (a writer opens and closes it)
// once a long while has passed, so that the fault fails the test instead of holding it.
bool ends_without_waiting(const std::function<void()>& work, Swapper& swapper) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return true;
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        for (const auto& pipe : swapper.pipes()) {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }
    return false;
}

// The groups that are left when one file is left out, in no particular order (a smaller
// group may move behind another).
std::vector<std::vector<std::string>> without(std::vector<std::vector<std::string>> groups, const std::string& gone) {
    for (auto& g : groups) std::erase(g, gone);
    std::erase_if(groups, [](const auto& g) { return g.size() < 2; });
    std::sort(groups.begin(), groups.end());
    return groups;
}

std::vector<std::vector<std::string>> in_any_order(std::vector<std::vector<std::string>> groups) {
    std::sort(groups.begin(), groups.end());
    return groups;
}

}  // namespace

TEST(FindDuplicates, AFileReplacedBetweenListingAndReadingIsLeftOutWithoutWaiting) {
    // Two groups, one of them split by a later byte, and every file opened more than once
    // (the first read, then the comparison): each file in turn is replaced just before each
    // of its openings, by a named pipe that no one writes to, a link to one, a file that
    // starts with the same bytes but is no longer the length the walk listed, or a link to a
    // file of the same bytes and length (a copy of it, another file of its group): a link is
    // never a file of a group.
    const std::vector<Node> nodes = {file("Desktop/a", 2 * MiB, "a"),
                                     file("Documents/a", 2 * MiB, "a"),
                                     file("Downloads/a", 2 * MiB, "a"),
                                     file("Desktop/b", 3 * MiB, "b", 3 * MiB - 1, 'x'),
                                     file("Documents/b", 3 * MiB, "b", 3 * MiB - 1, 'x'),
                                     file("Downloads/b", 3 * MiB, "b", 3 * MiB - 1, 'y')};
    const std::vector<std::vector<std::string>> all = {{"Desktop/a", "Documents/a", "Downloads/a"},
                                                       {"Desktop/b", "Documents/b"}};

    // How often each file is opened for reading when nothing changes.
    std::map<std::string, int> openings;
    {
        TempDir tmp;
        const fs::path home = tmp / "home";
        build(home, nodes);
        ScopedEnv env("HOME", home.string());
        std::mutex mutex;
        duplicates::set_open_hook([&](const std::string& path) {
            std::lock_guard lock(mutex);
            ++openings[fs::path(path).lexically_relative(home).string()];
        });
        EXPECT_EQ(relative_groups(duplicates::find_duplicates(), home), all);
        duplicates::set_open_hook(nullptr);
    }
    ASSERT_EQ(openings.size(), nodes.size());

    for (Swap how : {Swap::Pipe, Swap::LinkToPipe, Swap::LongerFile, Swap::LinkToCopy, Swap::LinkToSibling}) {
        for (const auto& [rel, times] : openings) {
            EXPECT_GE(times, 2) << rel;
            for (int nth = 1; nth <= times; ++nth) {
                SCOPED_TRACE(rel + " replaced by " + swap_name(how) + " before opening " + std::to_string(nth));
                TempDir tmp;
                const fs::path home = tmp / "home";
                build(home, nodes);
                ScopedEnv env("HOME", home.string());
                const std::string target = (home / rel).string();
                // The file of the same name in another root.
                auto sibling = [&](const std::string& path) {
                    for (const char* root : {"Desktop", "Documents", "Downloads"}) {
                        const std::string other = (home / root / fs::path(path).filename()).string();
                        if (other != path) return other;
                    }
                    return std::string();
                };
                Swapper swapper(
                    how, [&](const std::string& path) { return path == target; }, nth, sibling);
                std::vector<duplicates::DuplicateGroup> groups;
                EXPECT_TRUE(ends_without_waiting([&] { groups = duplicates::find_duplicates(); }, swapper))
                    << "the finder waited on a named pipe";
                EXPECT_EQ(swapper.swapped(), std::vector<std::string>{target});
                EXPECT_EQ(in_any_order(relative_groups(groups, home)), without(all, rel));
            }
        }
    }
}

TEST(EqualClasses, AFileReplacedBetweenTwoBlocksIsLeftOutWithoutWaiting) {
    // More files than the comparison keeps open, so some are opened again for each block:
    // the first file opened a second time is replaced just before that opening.
    const std::uint64_t size = 200 * 1024;  // three blocks
    for (Swap how : {Swap::Pipe, Swap::LinkToPipe, Swap::LongerFile, Swap::LinkToCopy}) {
        SCOPED_TRACE(swap_name(how));
        TempDir tmp;
        const auto paths = marked_files(tmp, size, std::vector<Marked>(duplicates::kMostFilesHeldOpen + 40));
        std::atomic<bool> taken{false};
        Swapper swapper(
            how, [&](const std::string&) { return !taken.exchange(true); }, 2);
        std::vector<std::vector<std::size_t>> classes;
        EXPECT_TRUE(ends_without_waiting([&] { classes = duplicates::equal_classes(listed(paths), size, 0); }, swapper))
            << "the comparison waited on a named pipe";
        const auto swapped = swapper.swapped();
        ASSERT_EQ(swapped.size(), 1u);
        std::vector<std::size_t> rest;
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (paths[i] != swapped.front()) rest.push_back(i);
        EXPECT_EQ(classes, std::vector<std::vector<std::size_t>>{rest});
    }
}
