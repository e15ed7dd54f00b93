/*
 * Carries scan records from analysis results to JSON. ScannedItem::apply copies or moves the
 * advisor's fields into an item, and the to_json functions write items, categories and whole
 * scans. Both directions rest on templates that forward their argument: a const record is copied
 * and stays usable, an rvalue gives up its strings and lists. For a whole scan that choice is
 * passed down from scan_json through category_json and items_json to json_of, so a scan used once
 * is not duplicated in memory.
 */
#include "scanner/records.h"

#include <type_traits>
#include <utility>

#include "platform/json.h"

namespace scanner {

// The texts go into the JSON, so changing one changes the output format.
const char* safety_text(Safety s) {
    switch (s) {
        case Safety::Safe: return "Safe";
        case Safety::Review: return "Review";
        case Safety::Archive: return "Archive";
        case Safety::Protected: return "Protected";
    }
    // Reached only by a value outside the four enumerators; with no default case in the switch, a
    // compiler can still warn about a newly added one.
    return "Review";
}

namespace {

// Each takes from a value kept (copying its fields) or one used once (moving them).
template <class Intel>
void take_intel(ScannedItem& s, Intel&& i) {
    // Forwarding the same object repeatedly is sound because each line takes a different member,
    // and a move empties that member alone. Reading one twice could find it already emptied. Path,
    // name, sizes, category and access age are not touched, so the caller sets those itself.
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

// The caller's value category decides per field: an lvalue has its strings and lists copied, an
// rvalue has them moved out. A new field of ScannedItem appears in the output only once it is
// added here.
template <class Item>
platform::Json json_of(Item&& v) {
    // The number is room reserved for keys, and the 29 added below fit; raise it when fields are
    // added beyond that.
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

// Leaves intel unchanged, so it can be applied or read again.
void ScannedItem::apply(const ItemIntel& intel) { take_intel(*this, intel); }
// Leaves the strings and lists of intel in a moved-from state; use it only when intel is no longer
// needed.
void ScannedItem::apply(ItemIntel&& intel) { take_intel(*this, std::move(intel)); }

void to_json(platform::Json& j, Safety s) { j = safety_text(s); }

void to_json(platform::Json& j, const ScannedItem& v) { j = json_of(v); }

// For a caller done with the item: its texts move into the JSON instead of being copied.
platform::Json item_json(ScannedItem&& v) { return json_of(std::move(v)); }

namespace {

// The items as one array, each item from a record kept (copied) or used once (moved).
template <class Items>
platform::Json items_json(Items&& items) {
    platform::Json out = platform::Json::array();
    // Reaches the array inside the JSON value so that room can be reserved; growth would otherwise
    // relocate elements already built.
    auto& array = out.get_ref<platform::Json::array_t&>();
    array.reserve(items.size());
    for (auto& item : items) {
        // For an lvalue argument Items&& collapses to an lvalue reference and the copying branch
        // is compiled. The loop variable is a named lvalue in both cases, so moving has to be
        // asked for explicitly.
        if constexpr (std::is_rvalue_reference_v<Items&&>) array.push_back(item_json(std::move(item)));
        else array.push_back(json_of(item));
    }
    return out;
}

// The name and the items are separate members, so forwarding v for each takes nothing the other
// needs; the size is a plain number and gains nothing from a move.
template <class Category>
platform::Json category_json(Category&& v) {
    return platform::JsonFields(3)
        .add("name", std::forward<Category>(v).name)
        .add("size_bytes", v.size_bytes)
        .add("items", items_json(std::forward<Category>(v).items))
        .done();
}

// Each object is built with its keys reserved: an ordered object grown key by key copies
// every value it holds when it grows (its entries cannot be moved without the chance of an
// exception), and a scan's values are its two whole item lists.
template <class Result>
platform::Json scan_json(Result&& v) {
    // Built ahead of the object so the finished array can be moved in as one value. When v is an
    // rvalue, this empties the items inside its categories, while v.items is a separate list and
    // is still whole when it is added below.
    platform::Json categories = platform::Json::array();
    auto& array = categories.get_ref<platform::Json::array_t&>();
    array.reserve(v.categories.size());
    for (auto& c : v.categories) {
        if constexpr (std::is_rvalue_reference_v<Result&&>) array.push_back(category_json(std::move(c)));
        else array.push_back(category_json(c));
    }
    // Exactly twelve keys follow, so a further field needs a larger number to keep the object from
    // growing.
    return platform::JsonFields(12)
        .add("total_bytes", v.total_bytes)
        .add("used_bytes", v.used_bytes)
        .add("free_bytes", v.free_bytes)
        .add("safe_recovery_bytes", v.safe_recovery_bytes)
        .add("review_recovery_bytes", v.review_recovery_bytes)
        .add("archive_recovery_bytes", v.archive_recovery_bytes)
        .add("categories", std::move(categories))
        .add("items", items_json(std::forward<Result>(v).items))
        .add("scan_duration_ms", v.scan_duration_ms)
        .add("health_score", v.health_score)
        .add("health_grade", std::forward<Result>(v).health_grade)
        .add("health_factors", std::forward<Result>(v).health_factors)
        .done();
}

}  // namespace

// The const reference selects the copying path, leaving the category intact.
void to_json(platform::Json& j, const CategoryBreakdown& v) { j = category_json(v); }

void to_json(platform::Json& j, const ScanResult& v) { j = scan_json(v); }

// Consumes the scan: its item lists, grade and factors are moved out, so anything still needed
// from v must be read before this call.
void to_json(platform::Json& j, ScanResult&& v) { j = scan_json(std::move(v)); }

}  // namespace scanner
