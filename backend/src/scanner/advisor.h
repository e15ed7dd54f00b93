#pragma once
// The two-stage advisor: classification (first ten fields), then completion (the rest).
#include <string>
#include <string_view>

#include "scanner/dir_scan.h"
#include "scanner/records.h"
#include "scanner/system_state.h"

namespace scanner {

ItemIntel analyze_path(const std::string& path, const std::string& category, const SharedSystemState& state,
                       const DirScanResult* walk);
std::string extract_app_name(std::string_view name);
ItemIntel fill_advisor_fields(ItemIntel intel, const std::string& path, const std::string& category,
                              const SharedSystemState& state, const DirScanResult* walk);
// Both stages for one path with a fresh look at what runs (taken only if needed) and no walk
// result.
ItemIntel get_item_intel(const std::string& path, const std::string& category);
// The same against a shared reading, so that one listing takes at most one.
ItemIntel get_item_intel(const std::string& path, const std::string& category, const SharedSystemState& state);

}  // namespace scanner
