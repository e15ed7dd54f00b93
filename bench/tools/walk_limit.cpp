// The floor for walking folder trees: open + getdents64 + statx of every regular file and
// nothing else, on the oneTBB pool (a task per folder, as the scan's walk). Each folder is
// listed once and its files then stat'ed; with --split N, the files of a folder of more than
// N files are stat'ed in parallel (list once, then stat on every worker). Prints the files
// and bytes found, so its work can be checked against the command it bounds.
//   bench_walk_limit [--threads N] [--depth D] [--split N] ROOT...
// --depth D lists D levels below each root (default 20; 5 for the finders); --threads 1
// gives the single-thread walk.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

namespace {

struct Tally {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};

std::size_t g_depth = 20;
std::size_t g_split = static_cast<std::size_t>(-1);
tbb::enumerable_thread_specific<Tally> g_tally;

void stat_file(int dir_fd, const char* name) {
    struct statx stx {};
    Tally& t = g_tally.local();
    t.files += 1;
    if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stx) == 0) t.bytes += stx.stx_size;
}

void walk(const std::string& path, std::size_t depth) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME | (depth ? O_NOFOLLOW : 0));
    if (fd < 0 && errno == EPERM)
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (depth ? O_NOFOLLOW : 0));
    if (fd < 0) return;
    std::unique_ptr<char[]> buf(new char[32 * 1024]);
    std::string names;  // NUL-separated
    std::vector<std::size_t> files;
    std::vector<std::string> children;
    const bool descend = depth + 1 < g_depth;
    for (;;) {
        const long n = ::getdents64(fd, buf.get(), 32 * 1024);
        if (n <= 0) break;
        for (long pos = 0; pos < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buf.get() + pos);
            pos += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            unsigned char type = d->d_type;
            if (type == DT_UNKNOWN) {
                struct statx stx {};
                if (::statx(fd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &stx) != 0) continue;
                type = S_ISREG(stx.stx_mode) ? DT_REG : S_ISDIR(stx.stx_mode) ? DT_DIR : DT_LNK;
            }
            if (type == DT_REG) {
                files.push_back(names.size());
                names.append(name);
                names.push_back('\0');
            } else if (type == DT_DIR && descend) {
                children.push_back(path + "/" + name);
            }
        }
    }
    if (files.size() > g_split) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, files.size(), 512), [&](const auto& r) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) stat_file(fd, names.data() + files[i]);
        });
    } else {
        for (std::size_t off : files) stat_file(fd, names.data() + off);
    }
    ::close(fd);
    tbb::task_group group;
    for (const std::string& child : children) group.run([&child, depth] { walk(child, depth + 1); });
    group.wait();
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 0;
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (std::strcmp(argv[i], "--threads") == 0) threads = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--depth") == 0) g_depth = static_cast<std::size_t>(std::atol(argv[i + 1]));
        else if (std::strcmp(argv[i], "--split") == 0) g_split = static_cast<std::size_t>(std::atol(argv[i + 1]));
        else break;
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: bench_walk_limit [--threads N] [--depth D] [--split N] ROOT...\n");
        return 2;
    }
    std::unique_ptr<tbb::global_control> limit;
    if (threads > 0)
        limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                      static_cast<std::size_t>(threads));
    tbb::task_group roots;
    for (; i < argc; ++i) {
        std::string root = argv[i];
        roots.run([root] { walk(root, 0); });
    }
    roots.wait();
    Tally all;
    for (const Tally& t : g_tally) {
        all.files += t.files;
        all.bytes += t.bytes;
    }
    std::printf("%llu files, %llu bytes\n", static_cast<unsigned long long>(all.files),
                static_cast<unsigned long long>(all.bytes));
}
