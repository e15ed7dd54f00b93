#pragma once
// The drill-down: the direct children of one folder that hold at least 1 MiB, measured,
// judged by the advisor and listed largest first.
#include <string>
#include <vector>

#include "platform/result.h"
#include "scanner/records.h"

namespace lib {

// The listed children, or the error text ("Path does not exist",
// "Cannot read directory: {}").
platform::Result<std::vector<scanner::ScannedItem>> get_item_children(const std::string& path);

}  // namespace lib
