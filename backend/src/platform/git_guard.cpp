#include "platform/git_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/files.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxGitFileBytes = 64 * 1024;
// A configuration file larger than this is not one anybody wrote by hand.
constexpr std::size_t kMaxConfigBytes = 4 * 1024 * 1024;

std::optional<fs::path> resolved(const fs::path& p) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(p.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return fs::path(real.get());
}

AccessStamp stamp_of(const struct stat& st, const fs::path& path) {
    AccessStamp s;
    s.path = path;
    s.atime = FileTime{st.st_atim.tv_sec, static_cast<std::uint32_t>(st.st_atim.tv_nsec)};
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.follow = false;
    return s;
}

// Notes a regular file found in a listing; false when it is no longer one.
bool note_regular(const fs::path& path, AccessStampList& stamps) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamps.push_back(stamp_of(st, path));
    return true;
}

// The whole of a small regular file, read without waiting: a link is not followed and a
// named pipe put in its place since it was listed is refused, not waited for.
std::optional<std::string> read_plain_file(const fs::path& p, std::size_t cap) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(p.c_str(), flags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::open(p.c_str(), flags);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= cap) {
        std::string buffer(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        buffer.resize(done);
        text = std::move(buffer);
    }
    ::close(fd);
    return text;
}

// The target of a .git file, as libgit2 reads it: "gitdir:", blanks, then the path up to
// the trailing blanks.
std::optional<std::string> gitdir_line(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    constexpr std::string_view prefix = "gitdir:";
    if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::size_t i = prefix.size();
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i == text.size()) return std::nullopt;
    return text.substr(i);
}

// Every entry below the Git folder is a folder or a regular file, and none makes libgit2
// read another repository's files.
bool git_dir_is_plain(const fs::path& git_dir, AccessStampList& stamps, const std::atomic<bool>& stop) {
    std::vector<fs::path> pending{git_dir};
    while (!pending.empty()) {
        if (stop) return false;
        const fs::path dir = std::move(pending.back());
        pending.pop_back();
        auto entries = list_kinds(dir, stamps, true);
        if (!entries) continue;  // libgit2 cannot read it either
        const bool top = dir == git_dir;
        const bool object_info = dir == git_dir / "objects" / "info";
        for (const KindEntry& e : *entries) {
            // Hooks are never run by the check, and are often links to scripts elsewhere.
            if (top && e.name == "hooks") continue;
            // A common folder or borrowed objects live in another repository.
            if ((top && e.name == "commondir") || (object_info && e.name == "alternates")) return false;
            switch (e.type) {
                case DT_DIR: pending.push_back(dir / e.name); break;
                case DT_REG: break;  // noted by the listing
                case DT_SOCK: break;  // cannot be opened as a file at all
                default: return false;  // a link, a named pipe or a device
            }
        }
    }
    return true;
}

bool exists_as(const fs::path& p, bool dir) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) == dir;
}

// What a .git entry leading outside the folder stands for, told from the metadata of the
// place alone (nothing there is read): a Git folder (or a worktree's) is a repository that
// cannot be checked without reading outside; another folder is no repository (nor for
// git); anything else, a named pipe for instance, is not looked at.
RepoKind outside_place(const fs::path& real) {
    if (!exists_as(real, true)) return RepoKind::Unsafe;
    const bool git_dir =
        exists_as(real / "HEAD", false) &&
        (exists_as(real / "commondir", false) || (exists_as(real / "objects", true) && exists_as(real / "refs", true)));
    return git_dir ? RepoKind::Unsafe : RepoKind::None;
}

bool key_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool config_names_other_files(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;

        std::size_t i = 0;
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i < line.size() && line[i] == '[') {
            // A section header; any section named include or includeIf reads further files.
            ++i;
            while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            std::size_t n = i;
            while (n < line.size() && key_char(line[n])) ++n;
            const std::string section = lower(line.substr(i, n - i));
            if (section == "include" || section == "includeif") return true;
            // A variable may follow the header on the same line.
            const std::size_t close = line.find(']', n);
            if (close == std::string_view::npos) continue;
            i = close + 1;
            while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        }
        // A variable, in whatever section: these names are core's, and they name files.
        std::size_t n = i;
        while (n < line.size() && key_char(line[n])) ++n;
        const std::string key = lower(line.substr(i, n - i));
        if (key == "excludesfile" || key == "attributesfile") return true;
    }
    return false;
}

std::optional<std::vector<KindEntry>> list_kinds(const fs::path& dir, AccessStampList& stamps, bool note_files) {
    const int fd = open_dir_keeping_atime(dir, false);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) == 0) stamps.push_back(stamp_of(st, dir));
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<KindEntry> entries;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN || (note_files && type == DT_REG)) {
            struct stat es {};
            if (::fstatat(::dirfd(d), e->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = static_cast<unsigned char>(IFTODT(es.st_mode));
            if (note_files && type == DT_REG) stamps.push_back(stamp_of(es, dir / name));
        }
        entries.push_back({std::string(name), type});
    }
    ::closedir(d);
    return entries;
}

bool rule_file_is_plain(const fs::path& dir, const KindEntry& entry, AccessStampList& stamps) {
    if (entry.type == DT_DIR) return true;
    if (entry.type != DT_REG) return false;
    return note_regular(dir / entry.name, stamps);
}

RepoPlace inspect_repository(const fs::path& work, const fs::path& root, AccessStampList& stamps,
                             const std::atomic<bool>& stop) {
    fs::path entry = work / ".git";
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) {
        auto real = resolved(entry);
        if (!real) return {};  // a dangling link: no repository
        if (!inside_or_same(*real, root)) return {outside_place(*real), {}};
        entry = *real;
        if (::lstat(entry.c_str(), &st) != 0) return {};
    }

    fs::path git_dir;
    if (S_ISDIR(st.st_mode)) {
        git_dir = entry;
    } else if (S_ISREG(st.st_mode)) {
        // A .git file names the Git folder ("gitdir: ..."), relative to the file's folder.
        stamps.push_back(stamp_of(st, entry));
        auto text = read_plain_file(entry, kMaxGitFileBytes);
        if (!text) return {RepoKind::Unsafe, {}};
        auto target = gitdir_line(std::move(*text));
        if (!target) return {};  // not a gitdir line: no repository, as for git
        fs::path named(*target);
        if (named.is_relative()) named = entry.parent_path() / named;
        auto real = resolved(named);
        if (!real) return {};  // names nothing: no repository
        if (!inside_or_same(*real, root)) return {outside_place(*real), {}};
        struct stat gs {};
        if (::lstat(real->c_str(), &gs) != 0 || !S_ISDIR(gs.st_mode)) return {RepoKind::Unsafe, {}};
        git_dir = *real;
    } else {
        return {RepoKind::Unsafe, {}};
    }

    if (!git_dir_is_plain(git_dir, stamps, stop)) return {RepoKind::Unsafe, {}};
    const fs::path config = git_dir / "config";
    struct stat cs {};
    if (::lstat(config.c_str(), &cs) == 0) {
        auto text = read_plain_file(config, kMaxConfigBytes);
        if (!text || config_names_other_files(*text)) return {RepoKind::Unsafe, {}};
    }
    return {RepoKind::Found, git_dir};
}

}  // namespace platform
