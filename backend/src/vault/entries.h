#pragma once
// What the vault's commands share about the entries a row names.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace vault {

// Where a row's entry is (the row keeps the path's reversible text, see
// platform::name_text): a direct child of the vault folder (its parent told by its text,
// or by its identity when spelled another way), as a path in the vault folder; absent when
// the row names any other path, which no vault command may touch.
std::optional<std::filesystem::path> vault_child(const std::string& vault_path);

// Removes an entry or a piece of one; one that is already gone is no error. A link is
// removed itself, also when what it pointed to has gone.
platform::Result<void> remove_entry(const std::filesystem::path& entry);

// What an entry holds now: a folder by dir_size_simple, anything else by its length; 0 when
// it is gone.
std::uint64_t measure(const std::filesystem::path& entry);

}  // namespace vault
