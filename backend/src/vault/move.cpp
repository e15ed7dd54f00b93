#include "vault/move.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/clock.h"
#include "platform/text.h"
#include "vault/file_ops.h"
#include "vault/folder_tools.h"
#include "vault/path_parts.h"
#include "vault/refused_paths.h"

namespace vault {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInsertSql =
    "INSERT INTO vault_items (original_path, vault_path, name, size_bytes, moved_at, expires_at, category)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kTakenSql = "SELECT 1 FROM vault_items WHERE vault_path = ?1";
constexpr int kMaxSuffix = 100000;

std::string insert_error(const std::string& message) { return "Failed to insert vault record: " + message; }

// Entry names carry the time of the move; a second item of the same name in the same
// second gets "-2", "-3", ... after the time, so the item's own name stays intact.
fs::path entry_path(const fs::path& dir, const std::string& stamp, const std::string& name, int n) {
    std::string entry = n == 1 ? stamp + "_" + name : stamp + "-" + std::to_string(n) + "_" + name;
    return dir / entry;
}

// What a failed copy left in the vault goes again: an entry without a row is out of
// every command's reach.
void discard(const fs::path& entry) {
    std::error_code ec;
    fs::remove_all(entry, ec);
}

}  // namespace

platform::Result<VaultItem> move_to_vault(const std::string& path, std::uint32_t retention_days,
                                         const std::string& category) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return platform::Failure{"Source path does not exist: " + path};
    // Checked before anything is measured or created: such a move would take the vault
    // itself, or a whole folder of the scan, where the user picked one item.
    if (is_refused_path(path)) return platform::Failure{"Cannot move " + path + " to the vault: it is a protected folder"};

    const fs::path source(path);
    const std::string name = platform::lossy_utf8(last_component(path));
    const bool is_dir = S_ISDIR(st.st_mode);
    const std::uint64_t size = is_dir ? dir_size_simple(source) : static_cast<std::uint64_t>(st.st_size);

    const platform::TimePoint moved = platform::now();
    VaultItem item;
    item.original_path = path;
    item.name = name;
    item.size_bytes = size;
    item.moved_at = time_text(moved);
    item.expires_at = expiry_text(moved, retention_days);
    item.category = category;
    const std::string stamp = platform::compact_stamp(moved);

    const fs::path dir = vault_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return platform::Failure{"Failed to create vault subdir: " + ec.message()};

    // The row's statement is ready before the item moves, so a missing table or a broken
    // database stops the command while the item is still in its place.
    auto opened = open_db();
    if (auto* e = std::get_if<std::string>(&opened)) return platform::Failure{*e};
    auto& db = std::get<platform::sql::Database>(opened);
    auto insert_prepared = db.prepare(kInsertSql);
    if (auto* e = std::get_if<platform::sql::Error>(&insert_prepared)) return platform::Failure{insert_error(e->message)};
    auto& insert = std::get<platform::sql::Statement>(insert_prepared);

    auto record = [&](const fs::path& entry) -> std::optional<std::string> {
        item.vault_path = platform::path_text(entry);
        insert.bind(1, item.original_path)
            .bind(2, item.vault_path)
            .bind(3, item.name)
            .bind(4, static_cast<std::int64_t>(item.size_bytes))
            .bind(5, item.moved_at)
            .bind(6, item.expires_at)
            .bind(7, item.category);
        if (auto e = insert.run()) return insert_error(e->message);
        item.id = db.last_insert_rowid();
        return std::nullopt;
    };

    for (int n = 1; n <= kMaxSuffix; ++n) {
        const fs::path entry = entry_path(dir, stamp, name, n);
        if (entry_exists(entry)) continue;
        auto taken_prepared = RowQuery::prepare(db, kTakenSql);
        if (auto* e = std::get_if<std::string>(&taken_prepared)) return platform::Failure{insert_error(*e)};
        auto& taken = std::get<RowQuery>(taken_prepared);
        if (auto e = taken.bind(1, platform::path_text(entry))) return platform::Failure{insert_error(*e)};
        const bool has_row = taken.step();
        if (taken.error()) return platform::Failure{insert_error(*taken.error())};
        if (has_row) continue;

        auto renamed = rename_no_replace(source, entry);
        if (!renamed) {
            if (auto e = record(entry)) {
                // No entry may stay without its row: the item goes back to its place.
                if (rename_no_replace(entry, source)) return platform::Failure{*e + " (the item is in the vault at " + item.vault_path + ")"};
                return platform::Failure{*e};
            }
            return item;
        }
        if (*renamed == EEXIST) continue;  // the name was taken meanwhile
        if (*renamed != EXDEV) return platform::Failure{"Failed to move to vault: " + system_text(*renamed)};

        // Another volume: copy, record, and only then remove the source, so that an
        // interruption leaves at worst the item twice, never nowhere.
        if (is_dir_following(source)) {
            std::error_code rc;
            fs::path target = fs::weakly_canonical(source, rc);
            if (!rc && touches_store(target)) return platform::Failure{"Cannot move " + path + " to the vault: it is a protected folder"};
            if (::mkdir(entry.c_str(), 0777) != 0) {
                if (errno == EEXIST) continue;
                return platform::Failure{"mkdir failed: " + system_text(errno)};
            }
            if (auto e = copy_dir_recursive(source, entry)) {
                discard(entry);
                return platform::Failure{*e};
            }
        } else {
            bool created = false;
            if (auto err = copy_file(source, entry, Existing::Refuse, &created)) {
                if (created) discard(entry);
                if (*err == EEXIST && !created) continue;
                return platform::Failure{"Failed to copy to vault: " + system_text(*err)};
            }
        }
        if (auto e = record(entry)) {
            discard(entry);
            return platform::Failure{*e};
        }
        if (is_dir_following(source)) {
            fs::remove_all(source, ec);
            if (ec) return platform::Failure{"Failed to remove original dir: " + ec.message()};
        } else if (::unlink(source.c_str()) != 0) {
            return platform::Failure{"Failed to remove original file: " + system_text(errno)};
        }
        return item;
    }
    return platform::Failure{insert_error("no free entry name")};
}

}  // namespace vault
