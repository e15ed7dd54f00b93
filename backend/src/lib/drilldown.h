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

// The same listing handed over one record at a time, largest first, each as soon as it is
// judged, with the number of records the listing holds; or the error text.
platform::Result<void> visit_item_children(const std::string& path,
                                           const std::function<void(scanner::ScannedItem&&, std::size_t count)>& visit);

}  // namespace lib
