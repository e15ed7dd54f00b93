#include "platform/git_status.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/bounded_work.h"
#include "platform/files.h"
#include "platform/git_guard.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// libgit2 is loaded when a folder is first checked, not at start-up: it brings TLS, SSH and
// Kerberos libraries with it, and every command that never looks at a repository (most of
// them) would otherwise pay for loading and relocating them.
struct Git {
    decltype(&git_libgit2_init) libgit2_init;
    decltype(&git_libgit2_opts) libgit2_opts;
    decltype(&git_repository_open_ext) repository_open_ext;
    decltype(&git_repository_free) repository_free;
    decltype(&git_repository_is_bare) repository_is_bare;
    decltype(&git_repository_workdir) repository_workdir;
    decltype(&git_repository_path) repository_path;
    decltype(&git_repository_index) repository_index;
    decltype(&git_repository_head) repository_head;
    decltype(&git_repository_config_snapshot) repository_config_snapshot;
    decltype(&git_config_free) config_free;
    decltype(&git_config_get_string) config_get_string;
    decltype(&git_config_parse_bool) config_parse_bool;
    decltype(&git_index_free) index_free;
    decltype(&git_index_entrycount) index_entrycount;
    decltype(&git_index_get_byindex) index_get_byindex;
    decltype(&git_ignore_path_is_ignored) ignore_path_is_ignored;
    decltype(&git_reference_peel) reference_peel;
    decltype(&git_reference_free) reference_free;
    decltype(&git_object_free) object_free;
    decltype(&git_diff_tree_to_index) diff_tree_to_index;
    decltype(&git_diff_index_to_workdir) diff_index_to_workdir;
    decltype(&git_diff_free) diff_free;
};

template <class F>
bool find(void* library, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(library, name));
    return fn != nullptr;
}

// Once per process; libgit2 counts its own initialisations and is thread-safe after. Null
// when the library cannot be loaded (reported once).
const Git* git() {
    static const Git* loaded = []() -> const Git* {
        void* library = dlopen(VELTRANE_LIBGIT2_SONAME, RTLD_NOW | RTLD_LOCAL);
        static Git g{};
        if (!library || !find(library, "git_libgit2_init", g.libgit2_init) ||
            !find(library, "git_libgit2_opts", g.libgit2_opts) ||
            !find(library, "git_repository_open_ext", g.repository_open_ext) ||
            !find(library, "git_repository_free", g.repository_free) ||
            !find(library, "git_repository_is_bare", g.repository_is_bare) ||
            !find(library, "git_repository_workdir", g.repository_workdir) ||
            !find(library, "git_repository_path", g.repository_path) ||
            !find(library, "git_repository_index", g.repository_index) ||
            !find(library, "git_repository_head", g.repository_head) ||
            !find(library, "git_repository_config_snapshot", g.repository_config_snapshot) ||
            !find(library, "git_config_free", g.config_free) ||
            !find(library, "git_config_get_string", g.config_get_string) ||
            !find(library, "git_config_parse_bool", g.config_parse_bool) ||
            !find(library, "git_index_free", g.index_free) ||
            !find(library, "git_index_entrycount", g.index_entrycount) ||
            !find(library, "git_index_get_byindex", g.index_get_byindex) ||
            !find(library, "git_ignore_path_is_ignored", g.ignore_path_is_ignored) ||
            !find(library, "git_reference_peel", g.reference_peel) ||
            !find(library, "git_reference_free", g.reference_free) ||
            !find(library, "git_object_free", g.object_free) ||
            !find(library, "git_diff_tree_to_index", g.diff_tree_to_index) ||
            !find(library, "git_diff_index_to_workdir", g.diff_index_to_workdir) ||
            !find(library, "git_diff_free", g.diff_free)) {
            std::fprintf(stderr, "veltrane: cannot load %s: %s\n", VELTRANE_LIBGIT2_SONAME, dlerror());
            return nullptr;
        }
        g.libgit2_init();
        // The configuration and rule files of the system and of the user (~/.gitconfig,
        // ~/.config/git/ignore, ...) lie outside the scanned folder: none is looked for.
        for (int level :
             {GIT_CONFIG_LEVEL_PROGRAMDATA, GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL}) {
            if (g.libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, "") != 0) {
                std::fprintf(stderr, "veltrane: cannot limit where %s reads\n", VELTRANE_LIBGIT2_SONAME);
                return nullptr;
            }
        }
        return &g;
    }();
    return loaded;
}

template <class T>
struct Freer {
    void (*free)(T*);
    void operator()(T* p) const { free(p); }
};
using Repository = std::unique_ptr<git_repository, Freer<git_repository>>;
using Index = std::unique_ptr<git_index, Freer<git_index>>;
using Config = std::unique_ptr<git_config, Freer<git_config>>;
using Reference = std::unique_ptr<git_reference, Freer<git_reference>>;
using Object = std::unique_ptr<git_object, Freer<git_object>>;
using Diff = std::unique_ptr<git_diff, Freer<git_diff>>;

// Submodules inside submodules: deeper than this is judged, not read.
constexpr int kMaxNesting = 8;

std::optional<fs::path> resolved(const char* p) {
    if (!p) return std::nullopt;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(p, nullptr), &std::free);
    if (!real) return std::nullopt;
    return fs::path(real.get());
}

bool same_time(const git_index_time& t, const timespec& s) {
    return t.seconds == static_cast<std::int32_t>(s.tv_sec) && t.nanoseconds == static_cast<std::uint32_t>(s.tv_nsec);
}

// libgit2 reads a tracked file to hash it when its metadata do not prove it unchanged
// since the index was written (a copy made with `cp -a` has new inodes and change times).
bool may_be_read(const git_index_entry& e, const struct stat& st, const timespec& index_written) {
    if (e.file_size != static_cast<std::uint32_t>(st.st_size)) return true;
    if (!same_time(e.mtime, st.st_mtim) || !same_time(e.ctime, st.st_ctim)) return true;
    if (e.ino != static_cast<std::uint32_t>(st.st_ino) || e.uid != st.st_uid || e.gid != st.st_gid) return true;
    // Changed in the instant the index was written, or later: not told apart by its times.
    return st.st_mtim.tv_sec > index_written.tv_sec ||
           (st.st_mtim.tv_sec == index_written.tv_sec && st.st_mtim.tv_nsec >= index_written.tv_nsec);
}

// The folder of the working tree last looked up, kept open for the entries in it.
class FolderHandle {
public:
    FolderHandle() = default;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle() { close(); }

    int open(const fs::path& work, std::string_view rel) {
        if (fd_ != kNone && rel == rel_) return fd_;
        close();
        rel_ = rel;
        const fs::path dir = rel.empty() ? work : work / rel;
        fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return fd_;
    }

private:
    static constexpr int kNone = -2;
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = kNone;
    }
    int fd_ = kNone;
    std::string rel_;
};

enum class Outcome { None, Unsafe, Ready };

struct Prepared {
    Outcome outcome = Outcome::None;
    Repository repo{nullptr, {nullptr}};
    Index index{nullptr, {nullptr}};
};

// One check: what it may read is established (and noted) before libgit2 reads it.
class Check {
public:
    Check(const Git& g, fs::path root, const std::atomic<bool>& stop, AccessStampList& stamps)
        : g_(g), root_(std::move(root)), stop_(stop), stamps_(stamps) {}

    // Opens the repository whose working folder is `work` (resolved, inside the root) once
    // every file libgit2 will read of it, and of its submodules, is known to be plain.
    Prepared prepare(const fs::path& work, int nesting) {
        Prepared p;
        const RepoPlace place = inspect_repository(work, root_, stamps_, stop_);
        if (place.kind != RepoKind::Found) {
            p.outcome = place.kind == RepoKind::Unsafe ? Outcome::Unsafe : Outcome::None;
            return p;
        }
        git_repository* raw = nullptr;
        // Only the folder itself: never a repository found further up, never the environment's.
        if (g_.repository_open_ext(&raw, work.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) return p;
        p.repo = Repository(raw, {g_.repository_free});
        if (g_.repository_is_bare(p.repo.get())) return p;
        // The working tree a configuration names (core.worktree) must be this folder, and
        // the Git folder the one inspected.
        const auto workdir = resolved(g_.repository_workdir(p.repo.get()));
        const auto git_dir = resolved(g_.repository_path(p.repo.get()));
        if (!workdir || *workdir != work || !git_dir || *git_dir != place.git_dir) {
            p.outcome = Outcome::Unsafe;
            return p;
        }
        git_index* index_raw = nullptr;
        if (g_.repository_index(&index_raw, p.repo.get()) != 0) return p;
        p.index = Index(index_raw, {g_.index_free});

        struct stat index_stat {};
        const fs::path index_file = place.git_dir / "index";
        const timespec index_written = ::lstat(index_file.c_str(), &index_stat) == 0 ? index_stat.st_mtim : timespec{};
        std::unordered_set<std::string> tracked_dirs;
        std::vector<std::string> submodules;
        // Entries come in path order: each folder is looked up once for the files in it.
        FolderHandle folder;
        const std::size_t count = g_.index_entrycount(p.index.get());
        for (std::size_t i = 0; i < count; ++i) {
            const git_index_entry* e = g_.index_get_byindex(p.index.get(), i);
            if (!e || !e->path) continue;
            const std::string_view path = e->path;
            for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
                tracked_dirs.emplace(path.substr(0, slash));
            if ((e->mode & 0170000) == GIT_FILEMODE_COMMIT) {
                submodules.emplace_back(path);
                continue;
            }
            const std::size_t last = path.rfind('/');
            const std::string_view name = last == std::string_view::npos ? path : path.substr(last + 1);
            const int dir_fd =
                folder.open(work, last == std::string_view::npos ? std::string_view() : path.substr(0, last));
            struct stat st {};
            if (dir_fd < 0 || ::fstatat(dir_fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
            if (may_be_read(*e, st, index_written)) stamps_.push_back(access_stamp(entry_of(st), work / path, false));
        }
        for (const std::string& sub : submodules) {
            const fs::path sub_work = work / sub;
            struct stat st {};
            if (::lstat((sub_work / ".git").c_str(), &st) != 0) continue;  // not checked out: not read
            const auto real = resolved(sub_work.c_str());
            if (nesting >= kMaxNesting || !real || *real != sub_work) {
                p.outcome = Outcome::Unsafe;
                return p;
            }
            if (prepare(sub_work, nesting + 1).outcome == Outcome::Unsafe) {
                p.outcome = Outcome::Unsafe;
                return p;
            }
        }
        p.outcome = working_tree_is_plain(p.repo.get(), work, tracked_dirs) ? Outcome::Ready : Outcome::Unsafe;
        return p;
    }

    // Whether the repository has changes, as `git status --porcelain` lists them; absent
    // when libgit2 fails (as git, it then lists nothing) or the check was stopped.
    std::optional<bool> changed(git_repository* repo, git_index* index) {
        git_reference* head_raw = nullptr;
        Object tree(nullptr, {g_.object_free});
        const int head = g_.repository_head(&head_raw, repo);
        if (head == 0) {
            Reference ref(head_raw, {g_.reference_free});
            git_object* tree_raw = nullptr;
            if (g_.reference_peel(&tree_raw, ref.get(), GIT_OBJECT_TREE) != 0) return std::nullopt;
            tree.reset(tree_raw);
        } else if (head != GIT_EUNBORNBRANCH && head != GIT_ENOTFOUND) {
            return std::nullopt;
        }

        Watch watch{&stop_, false};
        git_diff_options options = GIT_DIFF_OPTIONS_INIT;
        options.flags = GIT_DIFF_INCLUDE_TYPECHANGE;
        options.notify_cb = &Check::on_change;
        options.progress_cb = &Check::on_step;
        options.payload = &watch;
        git_diff* raw = nullptr;
        int rc = g_.diff_tree_to_index(&raw, repo, reinterpret_cast<git_tree*>(tree.get()), index, &options);
        Diff staged(raw, {g_.diff_free});
        if (watch.found) return true;
        if (rc != 0) return std::nullopt;

        // Untracked folders are entered so that one holding only ignored files is not listed,
        // as git does not list it.
        if (lists_untracked(repo)) options.flags |= GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS;
        raw = nullptr;
        rc = g_.diff_index_to_workdir(&raw, repo, index, &options);
        Diff unstaged(raw, {g_.diff_free});
        if (watch.found) return true;
        if (rc != 0) return std::nullopt;
        return false;
    }

private:
    struct Watch {
        const std::atomic<bool>* stop;
        bool found;
    };

    // Any change answers the question: the diff stops at the first.
    static int on_change(const git_diff*, const git_diff_delta*, const char*, void* payload) {
        static_cast<Watch*>(payload)->found = true;
        return -1;
    }
    static int on_step(const git_diff*, const char*, const char*, void* payload) {
        return *static_cast<Watch*>(payload)->stop ? -1 : 0;
    }

    static EntryInfo entry_of(const struct stat& st) {
        EntryInfo info;
        info.accessed = FileTime{st.st_atim.tv_sec, static_cast<std::uint32_t>(st.st_atim.tv_nsec)};
        info.device = st.st_dev;
        info.inode = st.st_ino;
        return info;
    }

    // status.showUntrackedFiles=no hides untracked files from `git status` too.
    bool lists_untracked(git_repository* repo) {
        git_config* raw = nullptr;
        if (g_.repository_config_snapshot(&raw, repo) != 0) return true;
        Config config(raw, {g_.config_free});
        const char* value = nullptr;
        if (g_.config_get_string(&value, config.get(), "status.showUntrackedFiles") != 0) return true;
        int flag = 1;
        // "no" and its boolean spellings ("false", "off", "0") turn the listing off.
        if (g_.config_parse_bool(&flag, value) == 0) return flag != 0;
        return std::string_view(value) != "no";
    }

    // Every folder libgit2 will list (tracked, or untracked and not ignored) holds its rule
    // files (.gitignore, .gitattributes, .gitmodules) as regular files; they and the folders
    // are noted. Folders holding a repository of their own are not entered, as by libgit2.
    bool working_tree_is_plain(git_repository* repo, const fs::path& work,
                               const std::unordered_set<std::string>& tracked_dirs) {
        std::vector<std::string> pending{""};
        while (!pending.empty()) {
            if (stop_) return false;
            const std::string rel = std::move(pending.back());
            pending.pop_back();
            const fs::path dir = rel.empty() ? work : work / rel;
            auto entries = list_kinds(dir, stamps_);
            if (!entries) continue;  // libgit2 cannot list it either
            // The folder's own rules first: asking whether a sub-folder is ignored reads them.
            for (const KindEntry& e : *entries) {
                const bool rules =
                    e.name == ".gitignore" || e.name == ".gitattributes" || (rel.empty() && e.name == ".gitmodules");
                if (rules && !rule_file_is_plain(dir, e, stamps_)) return false;
            }
            for (const KindEntry& e : *entries) {
                if (e.type != DT_DIR || e.name == ".git") continue;
                const std::string sub = rel.empty() ? e.name : rel + "/" + e.name;
                struct stat st {};
                if (::lstat((dir / e.name / ".git").c_str(), &st) == 0) continue;
                if (!tracked_dirs.contains(sub)) {
                    int ignored = 0;
                    if (g_.ignore_path_is_ignored(&ignored, repo, (sub + "/").c_str()) != 0) return false;
                    if (ignored) continue;
                }
                pending.push_back(sub);
            }
        }
        return true;
    }

    const Git& g_;
    const fs::path root_;
    const std::atomic<bool>& stop_;
    AccessStampList& stamps_;
};

bool check_folder(const Git& g, const fs::path& folder, const std::atomic<bool>& stop) {
    AccessStampList stamps;
    bool answer = false;
    if (const auto work = resolved(folder.c_str())) {
        Check check(g, *work, stop, stamps);
        Prepared p = check.prepare(*work, 0);
        if (p.outcome == Outcome::Unsafe) answer = true;
        else if (p.outcome == Outcome::Ready) answer = check.changed(p.repo.get(), p.index.get()).value_or(false);
        if (stop) answer = true;
    }
    // Every repository object is closed by now: nothing reads any more.
    restore_access_times(stamps);
    return answer;
}

}  // namespace

bool has_uncommitted_changes(const fs::path& folder, std::chrono::milliseconds limit) {
    const Git* g = git();
    if (!g) return false;
    const auto answer =
        run_bounded(limit, [g, folder](const std::atomic<bool>& stop) { return check_folder(*g, folder, stop); });
    return answer.value_or(true);
}

}  // namespace platform
