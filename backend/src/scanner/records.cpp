#include "scanner/records.h"
#include "platform/json.h"

namespace scanner {

const char* safety_text(Safety s) {
    switch (s) {
        case Safety::Safe: return "Safe";
        case Safety::Review: return "Review";
        case Safety::Archive: return "Archive";
        case Safety::Protected: return "Protected";
    }
    return "Review";
}

void ScannedItem::apply(const ItemIntel& i) {
    description = i.description;
    impact = i.impact;
    recovery_method = i.recovery_method;
    owner = i.owner;
    verdict = i.verdict;
    verdict_reason = i.verdict_reason;
    depends_on = i.depends_on;
    clean_command = i.clean_command;
    recommendation = i.recommendation;
    action_label = i.action_label;
    risk_level = i.risk_level;
    time_to_rebuild = i.time_to_rebuild;
    side_effects = i.side_effects;
    why_here = i.why_here;
    reasoning = i.reasoning;
    evidence = i.evidence;
    why_recommended = i.why_recommended;
    what_if_wrong = i.what_if_wrong;
    safety = i.safety;
    safety_score = i.safety_score;
    confidence = i.confidence;
}

void to_json(platform::Json& j, Safety s) { j = safety_text(s); }

void to_json(platform::Json& j, const ScannedItem& v) {
    j = platform::JsonFields(30)
            .add("path", v.path)
            .add("name", v.name)
            .add("size_bytes", v.size_bytes)
            .add("category", v.category)
            .add("subcategory", v.subcategory)
            .add("safety", safety_text(v.safety))
            .add("safety_score", v.safety_score)
            .add("last_accessed_days", platform::optional_json(v.last_accessed_days))
            .add("description", v.description)
            .add("impact", v.impact)
            .add("recovery_method", v.recovery_method)
            .add("owner", v.owner)
            .add("verdict", v.verdict)
            .add("verdict_reason", v.verdict_reason)
            .add("file_count", v.file_count)
            .add("largest_files", v.largest_files)
            .add("depends_on", v.depends_on)
            .add("clean_command", v.clean_command)
            .add("recommendation", v.recommendation)
            .add("action_label", v.action_label)
            .add("risk_level", v.risk_level)
            .add("time_to_rebuild", v.time_to_rebuild)
            .add("side_effects", v.side_effects)
            .add("why_here", v.why_here)
            .add("reasoning", v.reasoning)
            .add("confidence", v.confidence)
            .add("evidence", v.evidence)
            .add("why_recommended", v.why_recommended)
            .add("what_if_wrong", v.what_if_wrong)
            .done();
}

void to_json(platform::Json& j, const CategoryBreakdown& v) {
    j = platform::Json::object();
    j["name"] = v.name;
    j["size_bytes"] = v.size_bytes;
    j["items"] = v.items;
}

void to_json(platform::Json& j, const ScanResult& v) {
    j = platform::Json::object();
    j["total_bytes"] = v.total_bytes;
    j["used_bytes"] = v.used_bytes;
    j["free_bytes"] = v.free_bytes;
    j["safe_recovery_bytes"] = v.safe_recovery_bytes;
    j["review_recovery_bytes"] = v.review_recovery_bytes;
    j["archive_recovery_bytes"] = v.archive_recovery_bytes;
    j["categories"] = v.categories;
    j["items"] = v.items;
    j["scan_duration_ms"] = v.scan_duration_ms;
    j["health_score"] = v.health_score;
    j["health_grade"] = v.health_grade;
    j["health_factors"] = v.health_factors;
}

}  // namespace scanner
