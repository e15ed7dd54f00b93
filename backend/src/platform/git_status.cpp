#include "platform/git_status.h"

#include <dlfcn.h>
#include <git2.h>

#include <cstdio>
#include <memory>
#include <string_view>

namespace platform {

namespace {

// libgit2 is loaded when a folder is first checked, not at start-up: it brings TLS, SSH and
// Kerberos libraries with it, and every command that never looks at a repository (most of
// them) would otherwise pay for loading and relocating them.
struct Git {
    decltype(&git_libgit2_init) libgit2_init;
    decltype(&git_repository_open_ext) repository_open_ext;
    decltype(&git_repository_free) repository_free;
    decltype(&git_repository_is_bare) repository_is_bare;
    decltype(&git_repository_config_snapshot) repository_config_snapshot;
    decltype(&git_config_free) config_free;
    decltype(&git_config_get_string) config_get_string;
    decltype(&git_config_parse_bool) config_parse_bool;
    decltype(&git_status_list_new) status_list_new;
    decltype(&git_status_list_free) status_list_free;
    decltype(&git_status_list_entrycount) status_list_entrycount;
    decltype(&git_status_byindex) status_byindex;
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
            !find(library, "git_repository_open_ext", g.repository_open_ext) ||
            !find(library, "git_repository_free", g.repository_free) ||
            !find(library, "git_repository_is_bare", g.repository_is_bare) ||
            !find(library, "git_repository_config_snapshot", g.repository_config_snapshot) ||
            !find(library, "git_config_free", g.config_free) ||
            !find(library, "git_config_get_string", g.config_get_string) ||
            !find(library, "git_config_parse_bool", g.config_parse_bool) ||
            !find(library, "git_status_list_new", g.status_list_new) ||
            !find(library, "git_status_list_free", g.status_list_free) ||
            !find(library, "git_status_list_entrycount", g.status_list_entrycount) ||
            !find(library, "git_status_byindex", g.status_byindex)) {
            std::fprintf(stderr, "veltrane: cannot load %s: %s\n", VELTRANE_LIBGIT2_SONAME, dlerror());
            return nullptr;
        }
        g.libgit2_init();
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
using StatusList = std::unique_ptr<git_status_list, Freer<git_status_list>>;
using Config = std::unique_ptr<git_config, Freer<git_config>>;

// status.showUntrackedFiles=no hides untracked files from `git status` too.
bool lists_untracked(const Git& g, git_repository* repo) {
    git_config* raw = nullptr;
    if (g.repository_config_snapshot(&raw, repo) != 0) return true;
    Config config(raw, {g.config_free});
    const char* value = nullptr;
    if (g.config_get_string(&value, config.get(), "status.showUntrackedFiles") != 0) return true;
    int flag = 1;
    // "no" and its boolean spellings ("false", "off", "0") turn the listing off.
    if (g.config_parse_bool(&flag, value) == 0) return flag != 0;
    return std::string_view(value) != "no";
}

}  // namespace

bool has_uncommitted_changes(const std::filesystem::path& folder) {
    const Git* loaded = git();
    if (!loaded) return false;
    const Git& g = *loaded;
    git_repository* raw = nullptr;
    // Only the folder itself: never a repository found further up, never the environment's.
    if (g.repository_open_ext(&raw, folder.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) return false;
    Repository repo(raw, {g.repository_free});
    if (g.repository_is_bare(repo.get())) return false;

    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    // Untracked folders are entered so that one holding only ignored files is not listed,
    // as git does not list it.
    options.flags =
        lists_untracked(g, repo.get()) ? GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS : 0;
    git_status_list* list_raw = nullptr;
    if (g.status_list_new(&list_raw, repo.get(), &options) != 0) return false;
    StatusList list(list_raw, {g.status_list_free});
    const std::size_t count = g.status_list_entrycount(list.get());
    for (std::size_t i = 0; i < count; ++i) {
        const git_status_entry* entry = g.status_byindex(list.get(), i);
        if (entry && entry->status != GIT_STATUS_CURRENT && (entry->status & GIT_STATUS_IGNORED) == 0) return true;
    }
    return false;
}

}  // namespace platform
