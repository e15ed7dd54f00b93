#include "vault/entries.h"

#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/text.h"
#include "vault/folder_tools.h"
#include "vault/store.h"

namespace vault {

namespace fs = std::filesystem;

std::optional<fs::path> vault_child(const std::string& vault_path) {
    const fs::path p = platform::path_from_text(vault_path);
    const fs::path name = p.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const fs::path dir = vault_dir();
    // Rows name their entries as the vault folder's path and a name: told by the text, with
    // no look at the disk. A row written under another spelling of the folder (a home
    // folder reached another way) is told by the folder's identity.
    if (p.parent_path() == dir) return dir / name;
    const auto parent = platform::file_id(p.parent_path());
    const auto own = platform::file_id(dir);
    if (!parent || !own || *parent != *own) return std::nullopt;
    return dir / name;
}

platform::Result<void> remove_entry(const fs::path& entry) {
    if (auto failed = platform::remove_tree(entry)) return platform::Failure{platform::removal_text(*failed)};
    return {};
}

std::uint64_t measure(const fs::path& entry) {
    const auto st = platform::target_info(entry);
    if (!st) return 0;
    if (st->is_dir()) return dir_size_simple(entry);
    return st->size;
}

}  // namespace vault
