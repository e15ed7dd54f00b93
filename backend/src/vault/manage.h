#pragma once
// Listing, restoring, purging and permanently deleting vault entries.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vault/store.h"

namespace vault {

// Every entry, newest move first.
std::variant<std::vector<VaultItem>, std::string> list_vault();
// Puts an entry back at its original path; never replaces what stands there now.
std::optional<std::string> restore_from_vault(std::int64_t id);
// Removes the expired entries; the bytes they held.
std::variant<std::uint64_t, std::string> purge_expired();
// Empties the vault; the stored sizes of the entries removed.
std::variant<std::uint64_t, std::string> purge_all();
// Removes one entry at once; its stored size.
std::variant<std::uint64_t, std::string> delete_permanently(std::int64_t id);

}  // namespace vault
