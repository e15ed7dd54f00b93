#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_ops.h"
#include "platform/tree_copy.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

struct DirId {
    dev_t dev;
    ino_t ino;
    bool operator==(const DirId& o) const { return dev == o.dev && ino == o.ino; }
};

// A link back to a folder that is being copied (the source or one of its ancestors) is
// made again as a link with the same target text instead of being entered: entering it
// would copy the same folders again and again.
std::optional<std::string> copy_loop_link(const fs::path& entry, const fs::path& target) {
    struct stat lst{};
    if (::lstat(entry.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return "copy failed: " + system_text(ELOOP);
    std::error_code ec;
    fs::path link_text = fs::read_symlink(entry, ec);
    if (ec) return "copy failed: " + ec.message();
    if (entry_exists(target)) {
        // What stands at the target is replaced, as for a file; a folder there stays.
        struct stat tst{};
        if (::lstat(target.c_str(), &tst) == 0 && S_ISDIR(tst.st_mode)) return "copy failed: " + system_text(EISDIR);
        if (::unlink(target.c_str()) != 0) return "copy failed: " + system_text(errno);
    }
    if (::symlink(link_text.c_str(), target.c_str()) != 0) return "copy failed: " + system_text(errno);
    return std::nullopt;
}

// `log` is null where nothing is listed (below a followed link).
std::optional<std::string> copy_tree(const fs::path& source, const fs::path& destination, std::vector<DirId>& chain,
                                     std::vector<CopiedEntry>* log) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return "mkdir failed: " + ec.message();

    DIR* dir = ::opendir(source.c_str());
    if (!dir) return "readdir failed: " + system_text(errno);
    struct stat self{};
    if (::fstat(::dirfd(dir), &self) != 0) {
        int err = errno;
        ::closedir(dir);
        return "readdir failed: " + system_text(err);
    }
    // The names are read first so that only one listing is open at a time, however deep.
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        dirent* d = ::readdir(dir);
        if (!d) {
            int err = errno;
            if (err != 0) {
                ::closedir(dir);
                return "entry error: " + system_text(err);
            }
            break;
        }
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        names.emplace_back(d->d_name);
    }
    ::closedir(dir);

    chain.push_back({self.st_dev, self.st_ino});
    std::optional<std::string> failure;
    for (const auto& name : names) {
        fs::path entry = source / name;
        fs::path target = destination / name;
        // The entry's own state is taken before anything of it is read.
        const std::optional<EntryInfo> own = entry_info(entry);
        const bool known = own.has_value();
        const bool is_link = known && own->is_link();
        auto note = [&](CopiedEntry::Kind kind) {
            if (log && known) log->push_back({is_link ? CopiedEntry::Kind::Link : kind, entry, target, *own});
        };
        struct stat st{};
        if (::stat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            DirId id{st.st_dev, st.st_ino};
            bool loop = false;
            for (const auto& c : chain) loop = loop || c == id;
            note(CopiedEntry::Kind::Folder);
            failure = loop ? copy_loop_link(entry, target) : copy_tree(entry, target, chain, is_link ? nullptr : log);
        } else {
            EntryInfo read;
            if (auto err = copy_file(entry, target, Existing::Replace, nullptr, &read)) {
                failure = "copy failed: " + system_text(*err);
            } else {
                note(CopiedEntry::Kind::File);
                // Another file was put in its place between the two looks: it must never
                // count as copied.
                if (log && known && !is_link && !read.same_file(*own)) log->back().before.inode = 0;
            }
        }
        if (failure) break;
    }
    chain.pop_back();
    return failure;
}

}  // namespace

std::optional<std::string> copy_folder(const std::filesystem::path& source, const std::filesystem::path& destination) {
    std::vector<DirId> chain;
    return copy_tree(source, destination, chain, nullptr);
}

std::optional<std::string> copy_folder_logged(const std::filesystem::path& source,
                                              const std::filesystem::path& destination,
                                              std::vector<CopiedEntry>& log) {
    bool followed = false;
    if (auto own = entry_info(source)) {
        followed = own->is_link();
        log.push_back({followed ? CopiedEntry::Kind::Link : CopiedEntry::Kind::Folder, source, destination, *own});
    }
    std::vector<DirId> chain;
    return copy_tree(source, destination, chain, followed ? nullptr : &log);
}

}  // namespace platform
