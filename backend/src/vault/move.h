#pragma once
// Moving an item into the vault: the only way anything leaves its place.
#include <cstdint>
#include <string>

#include "platform/result.h"
#include "vault/store.h"

namespace vault {

// Moves `path` into the vault and records it; the new entry, or the error text. The item
// ends either where it was or in the vault with its row, whatever fails.
platform::Result<VaultItem> move_to_vault(const std::string& path, std::uint32_t retention_days,
                                         const std::string& category);

}  // namespace vault
