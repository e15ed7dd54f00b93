// First stage of the advisor: walks the classification tables and fills the ten fields
// that say what a path is.
#include <unicode/utf8.h>

#include "platform/text.h"
#include "scanner/advisor.h"
#include "scanner/advisor_tables.h"

namespace scanner {

using namespace advisor_detail;

namespace advisor_detail {

// Path rules come first, so a node_modules folder listed under "Documents" gets rule 7 and not the
// advice for personal files. The reference points into the static tables and stays valid after the
// call.
const ClassRule& classify_rule(const Facts& f) {
    for (const auto& rule : path_rules())
        if (f.holds(rule.when)) return rule;
    for (const auto& rule : category_rules())
        if (f.holds(rule.when)) return rule;
    return fallback_rule();
}

}  // namespace advisor_detail

ItemIntel analyze_path(const std::string& path, const std::string& category, const SharedSystemState& state,
                       const DirScanResult* walk) {
    const Facts f(path, category, state, walk);
    const ClassRule& rule = classify_rule(f);
    // The last variant is the default when no condition holds, so a rule needs at least one
    // variant: back() on an empty list is undefined.
    const Variant* variant = &rule.variants.back();
    for (const auto& v : rule.variants) {
        if (f.holds(v.when)) {
            variant = &v;
            break;
        }
    }

    ItemIntel intel;
    intel.safety = variant->safety;
    intel.safety_score = variant->score;
    // A variant overrides these three texts one by one; what it leaves empty comes from the rule.
    intel.description = f.text(variant->description.empty() ? rule.description : variant->description);
    intel.impact = f.text(variant->impact.empty() ? rule.impact : variant->impact);
    intel.recovery_method = f.text(variant->recovery_method.empty() ? rule.recovery_method : variant->recovery_method);
    intel.owner = f.text(rule.owner);
    intel.verdict = f.text(variant->verdict);
    intel.verdict_reason = f.text(variant->verdict_reason);
    intel.depends_on = rule.depends_on;
    intel.clean_command = rule.clean_command;
    return intel;
}

// "com.example.my-tool" becomes "My-tool", with its hyphen kept because that branch returns early;
// "my-tool_x.app" becomes "my tool x".
std::string extract_app_name(std::string_view name) {
    // Reverse-domain names show their last piece, first character in upper case.
    if (name.starts_with("com.") || name.starts_with("org.") || name.starts_with("io.")) {
        std::string_view last = name.substr(name.rfind('.') + 1);
        if (!last.empty()) {
            int32_t len = 0;
            // Moves len past one whole UTF-8 character, so a multi-byte first letter is not cut in
            // half. It reads the first byte, hence the check for empty above.
            U8_FWD_1(reinterpret_cast<const uint8_t*>(last.data()), len, static_cast<int32_t>(last.size()));
            return platform::to_upper(last.substr(0, static_cast<std::size_t>(len))) +
                   std::string(last.substr(static_cast<std::size_t>(len)));
        }
    }
    std::string out = replace_all(name, "-", " ");
    out = replace_all(out, "_", " ");
    out = replace_all(out, ".app", "");
    out = replace_all(out, ".savedState", "");
    // A name such as ".app" is stripped to nothing and is then returned unchanged.
    if (!out.empty()) return out;
    return std::string(name);
}

}  // namespace scanner
