#include "scanner/records.h"

#include <utility>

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

namespace {

// Each takes from a value kept (copying its fields) or one used once (moving them).
template <class Intel>
void take_intel(ScannedItem& s, Intel&& i) {
    s.description = std::forward<Intel>(i).description;
    s.impact = std::forward<Intel>(i).impact;
    s.recovery_method = std::forward<Intel>(i).recovery_method;
    s.owner = std::forward<Intel>(i).owner;
    s.verdict = std::forward<Intel>(i).verdict;
    s.verdict_reason = std::forward<Intel>(i).verdict_reason;
    s.depends_on = std::forward<Intel>(i).depends_on;
    s.clean_command = std::forward<Intel>(i).clean_command;
    s.recommendation = std::forward<Intel>(i).recommendation;
    s.action_label = std::forward<Intel>(i).action_label;
    s.risk_level = std::forward<Intel>(i).risk_level;
    s.time_to_rebuild = std::forward<Intel>(i).time_to_rebuild;
    s.side_effects = std::forward<Intel>(i).side_effects;
    s.why_here = std::forward<Intel>(i).why_here;
    s.reasoning = std::forward<Intel>(i).reasoning;
    s.evidence = std::forward<Intel>(i).evidence;
    s.why_recommended = std::forward<Intel>(i).why_recommended;
    s.what_if_wrong = std::forward<Intel>(i).what_if_wrong;
    s.safety = std::forward<Intel>(i).safety;
    s.safety_score = std::forward<Intel>(i).safety_score;
    s.confidence = std::forward<Intel>(i).confidence;
}

template <class Item>
platform::Json json_of(Item&& v) {
    return platform::JsonFields(30)
        .add("path", std::forward<Item>(v).path)
        .add("name", std::forward<Item>(v).name)
        .add("size_bytes", std::forward<Item>(v).size_bytes)
        .add("category", std::forward<Item>(v).category)
        .add("subcategory", std::forward<Item>(v).subcategory)
        .add("safety", safety_text(v.safety))
        .add("safety_score", std::forward<Item>(v).safety_score)
        .add("last_accessed_days", platform::optional_json(v.last_accessed_days))
        .add("description", std::forward<Item>(v).description)
        .add("impact", std::forward<Item>(v).impact)
        .add("recovery_method", std::forward<Item>(v).recovery_method)
        .add("owner", std::forward<Item>(v).owner)
        .add("verdict", std::forward<Item>(v).verdict)
        .add("verdict_reason", std::forward<Item>(v).verdict_reason)
        .add("file_count", std::forward<Item>(v).file_count)
        .add("largest_files", std::forward<Item>(v).largest_files)
        .add("depends_on", std::forward<Item>(v).depends_on)
        .add("clean_command", std::forward<Item>(v).clean_command)
        .add("recommendation", std::forward<Item>(v).recommendation)
        .add("action_label", std::forward<Item>(v).action_label)
        .add("risk_level", std::forward<Item>(v).risk_level)
        .add("time_to_rebuild", std::forward<Item>(v).time_to_rebuild)
        .add("side_effects", std::forward<Item>(v).side_effects)
        .add("why_here", std::forward<Item>(v).why_here)
        .add("reasoning", std::forward<Item>(v).reasoning)
        .add("confidence", std::forward<Item>(v).confidence)
        .add("evidence", std::forward<Item>(v).evidence)
        .add("why_recommended", std::forward<Item>(v).why_recommended)
        .add("what_if_wrong", std::forward<Item>(v).what_if_wrong)
        .done();
}

}  // namespace

void ScannedItem::apply(const ItemIntel& intel) { take_intel(*this, intel); }
void ScannedItem::apply(ItemIntel&& intel) { take_intel(*this, std::move(intel)); }

void to_json(platform::Json& j, Safety s) { j = safety_text(s); }

void to_json(platform::Json& j, const ScannedItem& v) { j = json_of(v); }

platform::Json item_json(ScannedItem&& v) { return json_of(std::move(v)); }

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
