// Placeholder until the advisor's rules land: every path gets the default verdict.
#include "scanner/advisor.h"

namespace scanner {

ItemIntel analyze_path(const std::string&, const std::string&, const SystemState&, const DirScanResult*) {
    return ItemIntel{};
}

std::string extract_app_name(std::string_view name) { return std::string(name); }

ItemIntel fill_advisor_fields(ItemIntel intel, const std::string&, const std::string&, const SystemState&,
                              const DirScanResult*) {
    return intel;
}

ItemIntel get_item_intel(const std::string& path, const std::string& category) {
    return fill_advisor_fields(analyze_path(path, category, SystemState{}, nullptr), path, category, SystemState{},
                               nullptr);
}

}  // namespace scanner
