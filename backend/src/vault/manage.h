#pragma once
// Listing, restoring, purging and permanently deleting vault entries.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"
#include "vault/store.h"

namespace vault {

// Every entry, newest move first.
platform::Result<std::vector<VaultItem>> list_vault();
// Puts an entry back at its original path; never replaces what stands there now.
platform::Result<void> restore_from_vault(std::int64_t id);
// Removes the expired entries; the bytes they held.
platform::Result<std::uint64_t> purge_expired();
// Empties the vault; the stored sizes of the entries removed.
platform::Result<std::uint64_t> purge_all();
// Removes one entry at once; its stored size.
platform::Result<std::uint64_t> delete_permanently(std::int64_t id);

}  // namespace vault
