#pragma once
// The vocabulary of the storage scan and its JSON form.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_fwd.h"

namespace scanner {

enum class Safety : std::uint8_t { Safe = 0, Review = 1, Archive = 2, Protected = 3 };

const char* safety_text(Safety s);

// The advisor's verdict for one path: the 21 advisor fields of ScannedItem. Never JSON.
struct ItemIntel {
    std::string description;
    std::string impact;
    std::string recovery_method;
    std::string owner;
    std::string verdict;
    std::string verdict_reason;
    std::vector<std::string> depends_on;
    std::string clean_command;
    std::string recommendation;
    std::string action_label;
    std::string risk_level;
    std::string time_to_rebuild;
    std::string side_effects;
    std::string why_here;
    std::vector<std::string> reasoning;
    std::vector<std::string> evidence;
    std::string why_recommended;
    std::string what_if_wrong;
    Safety safety = Safety::Review;
    std::uint8_t safety_score = 0;
    std::uint8_t confidence = 0;
};

struct ScannedItem {
    std::string path;
    std::string name;
    std::uint64_t size_bytes = 0;
    std::string category;
    std::string subcategory;
    Safety safety = Safety::Review;
    std::uint8_t safety_score = 0;
    std::optional<std::uint64_t> last_accessed_days;
    std::string description;
    std::string impact;
    std::string recovery_method;
    std::string owner;
    std::string verdict;
    std::string verdict_reason;
    std::uint64_t file_count = 0;
    std::vector<std::string> largest_files;
    std::vector<std::string> depends_on;
    std::string clean_command;
    std::string recommendation;
    std::string action_label;
    std::string risk_level;
    std::string time_to_rebuild;
    std::string side_effects;
    std::string why_here;
    std::vector<std::string> reasoning;
    std::uint8_t confidence = 0;
    std::vector<std::string> evidence;
    std::string why_recommended;
    std::string what_if_wrong;

    // Copies the 21 advisor fields unchanged from a verdict (moves them from one used once).
    void apply(const ItemIntel& intel);
    void apply(ItemIntel&& intel);
};

struct CategoryBreakdown {
    std::string name;
    std::uint64_t size_bytes = 0;
    std::vector<ScannedItem> items;
};

struct ScanResult {
    std::uint64_t total_bytes = 0;
    std::uint64_t used_bytes = 0;
    std::uint64_t free_bytes = 0;
    std::uint64_t safe_recovery_bytes = 0;
    std::uint64_t review_recovery_bytes = 0;
    std::uint64_t archive_recovery_bytes = 0;
    std::vector<CategoryBreakdown> categories;
    std::vector<ScannedItem> items;
    std::uint64_t scan_duration_ms = 0;
    std::uint8_t health_score = 0;
    std::string health_grade;
    std::vector<std::string> health_factors;
};

void to_json(platform::Json& j, Safety s);
void to_json(platform::Json& j, const ScannedItem& v);
// The same JSON from a record used once: its texts are moved in, not copied.
platform::Json item_json(ScannedItem&& v);
void to_json(platform::Json& j, const CategoryBreakdown& v);
void to_json(platform::Json& j, const ScanResult& v);
// The same JSON from a result used once (the command's reply): its records are moved in.
void to_json(platform::Json& j, ScanResult&& v);

}  // namespace scanner
