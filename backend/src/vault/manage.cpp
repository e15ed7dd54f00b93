#include "vault/manage.h"

#include <sys/stat.h>

#include <system_error>

#include "platform/clock.h"
#include "vault/file_ops.h"
#include "vault/folder_tools.h"
#include "vault/path_parts.h"

namespace vault {

namespace fs = std::filesystem;

namespace {

constexpr const char* kListSql =
    "SELECT id, original_path, vault_path, name, size_bytes, moved_at, expires_at, category\n"
    "             FROM vault_items ORDER BY moved_at DESC";
// The id comes along so that each row goes only together with its entry.
constexpr const char* kExpiredSql = "SELECT id, vault_path FROM vault_items WHERE expires_at < ?1";
constexpr const char* kAllSql = "SELECT id, vault_path, size_bytes FROM vault_items";
constexpr const char* kRestoreSql = "SELECT original_path, vault_path FROM vault_items WHERE id = ?1";
constexpr const char* kDeleteLookupSql = "SELECT vault_path, size_bytes FROM vault_items WHERE id = ?1";
constexpr const char* kDeleteOneSql = "DELETE FROM vault_items WHERE id = ?1";

constexpr const char* kNoRows = "Query returned no rows";
constexpr const char* kBadRow = "Invalid column type in the stored row";

// Removes an entry; an entry that is already gone is no error. A link in the vault is
// removed itself, also when what it pointed to has gone.
std::optional<std::string> remove_entry(const std::string& vault_path) {
    if (!entry_exists(vault_path)) return std::nullopt;
    std::error_code ec;
    fs::remove_all(vault_path, ec);
    if (ec) return ec.message();
    return std::nullopt;
}

std::uint64_t measure(const std::string& vault_path) {
    struct stat st{};
    if (::stat(vault_path.c_str(), &st) != 0) return 0;
    if (S_ISDIR(st.st_mode)) return dir_size_simple(vault_path);
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::string> delete_row(platform::sql::Database& db, std::int64_t id) {
    auto prepared = db.prepare(kDeleteOneSql);
    if (auto* e = std::get_if<platform::sql::Error>(&prepared)) return e->message;
    auto& st = std::get<platform::sql::Statement>(prepared);
    st.bind(1, id);
    if (auto e = st.run()) return e->message;
    return std::nullopt;
}

struct Row {
    std::int64_t id;
    std::string vault_path;
    std::uint64_t size;
};

}  // namespace

platform::Result<std::vector<VaultItem>> list_vault() {
    std::vector<VaultItem> items;
    if (db_missing()) return items;
    auto opened = open_db();
    if (auto* e = std::get_if<std::string>(&opened)) return platform::Failure{*e};
    auto& db = std::get<platform::sql::Database>(opened);
    auto prepared = RowQuery::prepare(db, kListSql);
    if (auto* e = std::get_if<std::string>(&prepared)) return platform::Failure{"Failed to prepare query: " + *e};
    auto& q = std::get<RowQuery>(prepared);
    while (q.step()) {
        auto id = q.integer(0);
        auto original = q.text(1), vault_path = q.text(2), name = q.text(3);
        auto size = q.count(4);
        auto moved = q.text(5), expires = q.text(6), category = q.text(7);
        if (!id || !original || !vault_path || !name || !size || !moved || !expires || !category) continue;
        items.push_back({*id, *original, *vault_path, *name, *size, *moved, *expires, *category});
    }
    return items;
}

platform::Result<void> restore_from_vault(std::int64_t id) {
    auto opened = open_db();
    if (auto* e = std::get_if<std::string>(&opened)) return platform::Failure{*e};
    auto& db = std::get<platform::sql::Database>(opened);
    std::string original, vault_path;
    {
        auto prepared = RowQuery::prepare(db, kRestoreSql);
        if (auto* e = std::get_if<std::string>(&prepared)) return platform::Failure{"Vault item not found: " + *e};
        auto& q = std::get<RowQuery>(prepared);
        if (auto e = q.bind(1, id)) return platform::Failure{"Vault item not found: " + *e};
        if (!q.step()) return platform::Failure{std::string("Vault item not found: ") + q.error().value_or(kNoRows)};
        auto o = q.text(0), v = q.text(1);
        if (!o || !v) return platform::Failure{std::string("Vault item not found: ") + kBadRow};
        original = *o;
        vault_path = *v;
    }
    if (!entry_exists(vault_path)) return platform::Failure{"Vault file no longer exists"};
    const std::string parent = split_last(original).parent;
    if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return platform::Failure{"Failed to create parent dir: " + ec.message()};
    }
    // Whatever the user has put at the original path since stays untouched.
    const std::string occupied = "Cannot restore: something already exists at " + original;
    if (entry_exists(original)) return platform::Failure{occupied};
    if (auto err = rename_no_replace(vault_path, original)) {
        if (*err == EEXIST) return platform::Failure{occupied};
        return platform::Failure{"Failed to restore: " + system_text(*err)};
    }
    if (auto e = delete_row(db, id)) return platform::Failure{"Failed to remove vault record: " + *e};
    return {};
}

platform::Result<std::uint64_t> purge_expired() {
    if (db_missing()) return std::uint64_t{0};
    auto opened = open_db();
    if (auto* e = std::get_if<std::string>(&opened)) return platform::Failure{*e};
    auto& db = std::get<platform::sql::Database>(opened);
    const std::string now = time_text(platform::now());
    std::vector<Row> rows;
    {
        auto prepared = RowQuery::prepare(db, kExpiredSql);
        if (auto* e = std::get_if<std::string>(&prepared)) return platform::Failure{"Failed to prepare: " + *e};
        auto& q = std::get<RowQuery>(prepared);
        if (auto e = q.bind(1, now)) return platform::Failure{"Failed to query: " + *e};
        while (q.step()) {
            auto id = q.integer(0);
            auto path = q.text(1);
            if (id && path) rows.push_back({*id, *path, 0});
        }
    }
    std::uint64_t total = 0;
    for (const auto& row : rows) {
        std::uint64_t size = entry_exists(row.vault_path) ? measure(row.vault_path) : 0;
        // An entry that could not be removed keeps its row, so it stays in reach.
        if (remove_entry(row.vault_path)) continue;
        if (auto e = delete_row(db, row.id)) return platform::Failure{"Failed to delete expired: " + *e};
        total += size;
    }
    return total;
}

platform::Result<std::uint64_t> purge_all() {
    if (db_missing()) return std::uint64_t{0};
    auto opened = open_db();
    if (auto* e = std::get_if<std::string>(&opened)) return platform::Failure{*e};
    auto& db = std::get<platform::sql::Database>(opened);
    std::vector<Row> rows;
    {
        auto prepared = RowQuery::prepare(db, kAllSql);
        if (auto* e = std::get_if<std::string>(&prepared)) return platform::Failure{"Failed to prepare: " + *e};
        auto& q = std::get<RowQuery>(prepared);
        while (q.step()) {
            auto id = q.integer(0);
            auto path = q.text(1);
            auto size = q.count(2);
            if (id && path && size) rows.push_back({*id, *path, *size});
        }
    }
    std::uint64_t total = 0;
    for (const auto& row : rows) {
        if (remove_entry(row.vault_path)) continue;
        if (auto e = delete_row(db, row.id)) return platform::Failure{"Failed to clear vault: " + *e};
        total += row.size;
    }
    return total;
}

platform::Result<std::uint64_t> delete_permanently(std::int64_t id) {
    auto opened = open_db();
    if (auto* e = std::get_if<std::string>(&opened)) return platform::Failure{*e};
    auto& db = std::get<platform::sql::Database>(opened);
    std::string vault_path;
    std::uint64_t size = 0;
    {
        auto prepared = RowQuery::prepare(db, kDeleteLookupSql);
        if (auto* e = std::get_if<std::string>(&prepared)) return platform::Failure{"Vault item not found: " + *e};
        auto& q = std::get<RowQuery>(prepared);
        if (auto e = q.bind(1, id)) return platform::Failure{"Vault item not found: " + *e};
        if (!q.step()) return platform::Failure{std::string("Vault item not found: ") + q.error().value_or(kNoRows)};
        auto v = q.text(0);
        auto s = q.count(1);
        if (!v || !s) return platform::Failure{std::string("Vault item not found: ") + kBadRow};
        vault_path = *v;
        size = *s;
    }
    if (auto e = remove_entry(vault_path)) return platform::Failure{"Failed to delete: " + *e};
    if (auto e = delete_row(db, id)) return platform::Failure{"Failed to remove record: " + *e};
    return size;
}

}  // namespace vault
