#pragma once
// Removing the source of a copy that crossed volumes, entry by entry, and only what is
// still exactly what was copied: whatever changed or appeared meanwhile stays.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/tree_copy.h"

namespace vault {

using platform::CopiedEntry;

struct SourceRemoval {
    std::vector<std::string> stayed;  // changed or grown during the move, left in place
    std::optional<std::string> error;  // the system's text for the first removal it refused
};

// Works through `log` from the deepest entries up. Whatever stays, because it changed or
// because the system refused its removal, also loses its copy, and a copied folder whose
// source stays keeps only what left it (none at all when nothing did), so that the copy
// holds only what left the source. `after_each` is called after every entry removed.
SourceRemoval remove_copied_source(const std::vector<CopiedEntry>& log, const std::function<void()>& after_each);

}  // namespace vault
