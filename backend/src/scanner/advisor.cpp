// The advisor's verdict for one path outside a scan (the drill-down): a fresh look at what
// runs, both stages, and no walk result.
#include "scanner/advisor.h"

namespace scanner {

ItemIntel get_item_intel(const std::string& path, const std::string& category) {
    const SharedSystemState state;
    return get_item_intel(path, category, state);
}

ItemIntel get_item_intel(const std::string& path, const std::string& category, const SharedSystemState& state) {
    ItemIntel intel = analyze_path(path, category, state, nullptr);
    return fill_advisor_fields(std::move(intel), path, category, state, nullptr);
}

}  // namespace scanner
