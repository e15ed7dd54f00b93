#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/walker.h"
#include "platform/tree_copy.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

struct DirId {
    dev_t dev;
    ino_t ino;
};

void tally_source(const fs::path& dir, const struct stat& self, std::vector<DirId>& chain, Tally& t) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    chain.push_back({self.st_dev, self.st_ino});
    for (const auto& name : names) {
        fs::path entry = dir / name;
        struct stat st{};
        if (::stat(entry.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            bool loop = false;
            for (const auto& c : chain) loop = loop || (c.dev == st.st_dev && c.ino == st.st_ino);
            if (!loop) tally_source(entry, st, chain, t);
        } else if (S_ISREG(st.st_mode)) {
            t.bytes += static_cast<std::uint64_t>(st.st_size);
            t.files += 1;
        }
    }
    chain.pop_back();
}

}  // namespace

Tally source_tally(const fs::path& path) {
    Tally t;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return t;
    if (S_ISREG(st.st_mode)) return {static_cast<std::uint64_t>(st.st_size), 1};
    if (!S_ISDIR(st.st_mode)) return t;
    std::vector<DirId> chain;
    tally_source(path, st, chain, t);
    return t;
}

Tally tree_tally(const fs::path& path) {
    Tally t;
    platform::Walker walker(path, std::numeric_limits<std::size_t>::max());
    while (auto item = walker.next()) {
        if (!item->entry || !item->entry->is_file() || item->entry->followed_link) continue;
        const auto& meta = item->entry->metadata();
        t.bytes += meta ? meta->size : 0;
        t.files += 1;
    }
    return t;
}

}  // namespace platform
