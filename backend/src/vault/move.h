#pragma once
// Moving an item into the vault: the only way anything leaves its place.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.h"
#include "vault/store.h"

namespace vault {

// Moves `path` into the vault and records it; the new entry, or the error text. The row
// is written, and claimed, before anything moves, so whatever the vault folder holds always
// has a row, even when the process dies halfway, and no other running command acts on the
// entry before the move is done. A move across volumes that cannot remove all of its
// source leaves in the vault only what left the source.
platform::Result<VaultItem> move_to_vault(const std::string& path, std::uint32_t retention_days,
                                          const std::string& category);

// Called between the steps of a move with the step's name: "row written", "moved",
// "copied", "flushed", "source entry removed" (and between those of the other vault
// commands, see steps.h). Tests stop or kill a move there; the application sets none.
void set_move_step_hook(std::function<void(const char* step)> hook);

// The entry name for a move at `stamp` ("%Y%m%d_%H%M%S"), the n-th try: the item's name
// is shortened at a character boundary where the whole would pass the file-name limit.
std::string entry_name(const std::string& stamp, const std::string& name, int n);

}  // namespace vault
