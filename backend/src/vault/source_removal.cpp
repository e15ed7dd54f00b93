#include "vault/source_removal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <utility>

#include "platform/text.h"
#include "vault/file_ops.h"
#include "vault/refused_paths.h"

namespace vault {

SourceRemoval remove_copied_source(const std::vector<CopiedEntry>& log, const std::function<void()>& after_each) {
    SourceRemoval out;
    std::vector<std::filesystem::path> stayed;
    // Removing one name of a hard-linked file changes the change time of its other names:
    // their expected state is the one seen right after our own removal.
    std::map<std::pair<dev_t, ino_t>, struct stat> relinked;
    auto stays = [&](const std::filesystem::path& p) {
        // Named once: a folder that stays for something inside it that already stays is
        // not named again.
        for (const auto& s : stayed) {
            if (inside_or_same(s, p)) return;
        }
        stayed.push_back(p);
    };
    auto fail = [&](const std::filesystem::path& p, int err) {
        if (!out.error) out.error = system_text(err);
        stayed.push_back(p);
    };
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
        const CopiedEntry& e = *it;
        struct stat now{};
        if (::lstat(e.source.c_str(), &now) != 0) continue;  // gone meanwhile: nothing to remove
        if (e.kind == CopiedEntry::Kind::Folder) {
            if (now.st_dev != e.before.st_dev || now.st_ino != e.before.st_ino || !S_ISDIR(now.st_mode)) {
                stays(e.source);
                continue;
            }
            if (::rmdir(e.source.c_str()) != 0) {
                if (errno == ENOTEMPTY || errno == EEXIST) {
                    // What is still inside either stays already or appeared after the copy.
                    std::vector<std::string> inside;
                    if (list_names(e.source, inside)) stays(e.source);
                    for (const auto& name : inside) stays(e.source / name);
                } else {
                    fail(e.source, errno);
                }
                continue;
            }
        } else {
            struct stat expected = e.before;
            if (auto r = relinked.find({e.before.st_dev, e.before.st_ino}); r != relinked.end()) expected = r->second;
            if (!same_state(now, expected)) {
                stays(e.source);
                if (e.kind == CopiedEntry::Kind::File) ::unlink(e.copy.c_str());
                continue;
            }
            int probe = now.st_nlink > 1 ? ::open(e.source.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
            if (::unlink(e.source.c_str()) != 0) {
                int err = errno;
                if (probe >= 0) ::close(probe);
                fail(e.source, err);
                continue;
            }
            if (probe >= 0) {
                struct stat after{};
                if (::fstat(probe, &after) == 0) relinked[{after.st_dev, after.st_ino}] = after;
                ::close(probe);
            }
        }
        if (after_each) after_each();
    }
    for (auto it = stayed.rbegin(); it != stayed.rend(); ++it) out.stayed.push_back(platform::path_text(*it));
    return out;
}

}  // namespace vault
