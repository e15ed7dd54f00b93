#pragma once
// The drill-down: the direct children of one folder that hold at least 1 MiB, measured,
// judged by the advisor and listed largest first.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "scanner/records.h"

namespace lib {

// The listed children, or the error text ("Path does not exist",
// "Cannot read directory: {}").
platform::Result<std::vector<scanner::ScannedItem>> get_item_children(const std::string& path);

// The same listing as text: each record made into text by `render` (called on several
// threads at once) and handed to `take` in listing order, largest first, with the number of
// records the listing holds; or the error text, which always comes before the first record.
// Records are judged and rendered a slice of the listing at a time, so a folder of thousands
// of children never holds all its records.
platform::Result<void> render_item_children(const std::string& path,
                                            const std::function<std::string(scanner::ScannedItem&&)>& render,
                                            const std::function<void(std::string&&, std::size_t count)>& take);

}  // namespace lib
