#pragma once
// Listing, restoring, purging and permanently deleting vault entries.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json_fwd.h"
#include "platform/result.h"
#include "vault/store.h"

namespace vault {

// Every entry that a row names, newest move first, whatever else the vault folder holds.
platform::Result<std::vector<VaultItem>> list_vault();

// What the vault folder holds beyond what the list shows: entries that no row names (a
// stray file, an entry whose row was lost, every entry when the database is gone). They
// are left untouched; the view says how many there are and where.
// It also tells what moves that a later command finished (after a kill) left in place.
struct VaultNotices {
    std::uint64_t unrecorded = 0;
    std::string folder;  // the vault folder, as a reply names a path
    struct PartlyMoved {
        std::string original_path;
        std::vector<std::string> stayed;  // what changed during the move and stayed in place
    };
    std::vector<PartlyMoved> partly_moved;
};
void to_json(platform::Json& j, const VaultNotices& n);
platform::Result<VaultNotices> vault_notices();
// Puts an entry back at its original path; never replaces what stands there now.
platform::Result<void> restore_from_vault(std::int64_t id);
// Removes the expired entries; the bytes they held.
platform::Result<std::uint64_t> purge_expired();
// Empties the vault; the stored sizes of the entries removed.
platform::Result<std::uint64_t> purge_all();
// Removes one entry at once; its stored size.
platform::Result<std::uint64_t> delete_permanently(std::int64_t id);

}  // namespace vault
