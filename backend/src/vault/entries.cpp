#include "vault/entries.h"

#include <system_error>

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
    std::error_code ec;
    const fs::path parent = fs::canonical(p.parent_path(), ec);
    if (ec) return std::nullopt;
    const fs::path dir = fs::canonical(vault_dir(), ec);
    if (ec || parent != dir) return std::nullopt;
    return parent / name;
}

platform::Result<void> remove_entry(const fs::path& entry) {
    if (!platform::entry_exists(entry)) return {};
    std::error_code ec;
    fs::remove_all(entry, ec);
    if (ec) return platform::Failure{ec.message()};
    return {};
}

std::uint64_t measure(const fs::path& entry) {
    const auto st = platform::target_info(entry);
    if (!st) return 0;
    if (st->is_dir()) return dir_size_simple(entry);
    return st->size;
}

}  // namespace vault
