#include "platform/git_status.h"

#include <git2.h>

#include <memory>
#include <string_view>

namespace platform {

namespace {

void init_library() {
    // Once per process; libgit2 counts its own initialisations and is thread-safe after.
    static const bool ready = [] {
        git_libgit2_init();
        return true;
    }();
    (void)ready;
}

template <class T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Repository = std::unique_ptr<git_repository, Freer<git_repository, git_repository_free>>;
using StatusList = std::unique_ptr<git_status_list, Freer<git_status_list, git_status_list_free>>;
using Config = std::unique_ptr<git_config, Freer<git_config, git_config_free>>;

// status.showUntrackedFiles=no hides untracked files from `git status` too.
bool lists_untracked(git_repository* repo) {
    git_config* raw = nullptr;
    if (git_repository_config_snapshot(&raw, repo) != 0) return true;
    Config config(raw);
    const char* value = nullptr;
    if (git_config_get_string(&value, config.get(), "status.showUntrackedFiles") != 0) return true;
    int flag = 1;
    // "no" and its boolean spellings ("false", "off", "0") turn the listing off.
    if (git_config_parse_bool(&flag, value) == 0) return flag != 0;
    return std::string_view(value) != "no";
}

}  // namespace

bool has_uncommitted_changes(const std::filesystem::path& folder) {
    init_library();
    git_repository* raw = nullptr;
    // Only the folder itself: never a repository found further up, never the environment's.
    if (git_repository_open_ext(&raw, folder.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) return false;
    Repository repo(raw);
    if (git_repository_is_bare(repo.get())) return false;

    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    // Untracked folders are entered so that one holding only ignored files is not listed,
    // as git does not list it.
    options.flags =
        lists_untracked(repo.get()) ? GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS : 0;
    git_status_list* list_raw = nullptr;
    if (git_status_list_new(&list_raw, repo.get(), &options) != 0) return false;
    StatusList list(list_raw);
    const std::size_t count = git_status_list_entrycount(list.get());
    for (std::size_t i = 0; i < count; ++i) {
        const git_status_entry* entry = git_status_byindex(list.get(), i);
        if (entry && entry->status != GIT_STATUS_CURRENT && (entry->status & GIT_STATUS_IGNORED) == 0) return true;
    }
    return false;
}

}  // namespace platform
