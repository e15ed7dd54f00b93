#include "vault/source_removal.h"

#include <cerrno>
#include <map>
#include <system_error>
#include <utility>

#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/text.h"

namespace vault {

SourceRemoval remove_copied_source(const std::vector<CopiedEntry>& log, const std::function<void()>& after_each) {
    SourceRemoval out;
    std::vector<std::filesystem::path> stayed;
    // Removing one name of a hard-linked file changes the change time of its other names:
    // their expected state is the one seen right after our own removal.
    std::map<std::pair<std::uint64_t, std::uint64_t>, platform::EntryInfo> relinked;
    auto stays = [&](const std::filesystem::path& p) {
        // Named once: a folder that stays for something inside it that already stays is
        // not named again.
        for (const auto& s : stayed) {
            if (platform::inside_or_same(s, p)) return;
        }
        stayed.push_back(p);
    };
    // What stays at the source leaves the copy, so that the two never both hold it.
    auto drop_copy = [](const CopiedEntry& e) {
        if (e.kind == CopiedEntry::Kind::File) {
            platform::remove_file(e.copy);
        } else if (e.kind == CopiedEntry::Kind::Link) {
            (void)platform::remove_tree(e.copy);  // a link was copied as what it leads to
        }
    };
    auto fail = [&](const CopiedEntry& e, int err) {
        if (!out.error) out.error = platform::system_text(err);
        stayed.push_back(e.source);
        drop_copy(e);
    };
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
        const CopiedEntry& e = *it;
        const auto now = platform::entry_info(e.source);
        if (!now) continue;  // gone meanwhile: nothing to remove
        if (e.kind == CopiedEntry::Kind::Folder) {
            if (!now->same_file(e.before) || !now->is_dir()) {
                stays(e.source);
                continue;
            }
            if (auto err = platform::remove_empty_dir(e.source)) {
                if (*err == ENOTEMPTY || *err == EEXIST) {
                    // What is still inside either stays already or appeared after the copy.
                    std::vector<std::string> inside;
                    if (platform::list_names(e.source, inside)) stays(e.source);
                    for (const auto& name : inside) stays(e.source / name);
                } else {
                    fail(e, *err);
                }
                continue;
            }
        } else {
            platform::EntryInfo expected = e.before;
            if (auto r = relinked.find({e.before.device, e.before.inode}); r != relinked.end()) expected = r->second;
            // Times that cannot tell two saves apart prove nothing: then only the content
            // tells whether the copy holds what the source holds.
            const bool unchanged =
                platform::same_state(*now, expected) &&
                (e.kind == CopiedEntry::Kind::Link || platform::times_prove_unchanged(*now, e.started) ||
                 platform::same_content(e.source, e.copy));
            if (!unchanged) {
                stays(e.source);
                drop_copy(e);
                continue;
            }
            std::optional<platform::EntryInfo> left;
            if (auto err = platform::remove_file(e.source, now->links > 1 ? &left : nullptr)) {
                fail(e, *err);
                continue;
            }
            if (left) relinked[{left->device, left->inode}] = *left;
        }
        if (after_each) after_each();
    }
    // A folder that stays keeps its copy only for what left it, deepest first, up to the
    // copy's own top: a copy that holds nothing goes.
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
        if (it->kind == CopiedEntry::Kind::Folder && platform::entry_exists(it->source))
            platform::remove_empty_dir(it->copy);
    }
    for (auto it = stayed.rbegin(); it != stayed.rend(); ++it) out.stayed.push_back(platform::path_text(*it));
    return out;
}

}  // namespace vault
