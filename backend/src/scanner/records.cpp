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
    j = platform::Json::object();
    j["path"] = v.path;
    j["name"] = v.name;
    j["size_bytes"] = v.size_bytes;
    j["category"] = v.category;
    j["subcategory"] = v.subcategory;
    j["safety"] = safety_text(v.safety);
    j["safety_score"] = v.safety_score;
    j["last_accessed_days"] = platform::optional_json(v.last_accessed_days);
    j["description"] = v.description;
    j["impact"] = v.impact;
    j["recovery_method"] = v.recovery_method;
    j["owner"] = v.owner;
    j["verdict"] = v.verdict;
    j["verdict_reason"] = v.verdict_reason;
    j["file_count"] = v.file_count;
    j["largest_files"] = v.largest_files;
    j["depends_on"] = v.depends_on;
    j["clean_command"] = v.clean_command;
    j["recommendation"] = v.recommendation;
    j["action_label"] = v.action_label;
    j["risk_level"] = v.risk_level;
    j["time_to_rebuild"] = v.time_to_rebuild;
    j["side_effects"] = v.side_effects;
    j["why_here"] = v.why_here;
    j["reasoning"] = v.reasoning;
    j["confidence"] = v.confidence;
    j["evidence"] = v.evidence;
    j["why_recommended"] = v.why_recommended;
    j["what_if_wrong"] = v.what_if_wrong;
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
