#pragma once
// The storage history: used, free and total bytes per recorded snapshot and the recorded
// clean actions, in ~/.veltrane/history.db; and the forecast derived from them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_fwd.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace forecast {

struct StorageSnapshot {
    std::string date;
    std::uint64_t used_bytes = 0;
    std::uint64_t free_bytes = 0;
    std::uint64_t total_bytes = 0;
};

struct StorageForecast {
    std::vector<StorageSnapshot> history;  // newest first, at most 30
    std::optional<std::uint64_t> days_until_full;
    std::int64_t daily_growth_bytes = 0;
    std::int64_t weekly_growth_bytes = 0;
    std::uint64_t total_cleaned_bytes = 0;
    std::uint32_t total_cleaned_count = 0;
};

void to_json(platform::Json& j, const StorageSnapshot& s);
void to_json(platform::Json& j, const StorageForecast& f);

extern const char* const kCreateStorageHistorySql;
extern const char* const kCreateCleanHistorySql;

// ~/.veltrane/history.db ("/tmp" in place of a missing home folder).
std::filesystem::path db_path();

platform::Result<void> init_history();
platform::Result<void> record_snapshot(std::uint64_t used_bytes, std::uint64_t free_bytes, std::uint64_t total_bytes,
                                       platform::TimePoint now);
platform::Result<void> record_clean(std::uint64_t bytes_freed, std::uint32_t items_cleaned, platform::TimePoint now);

// Growth per day between the oldest and the newest of the listed snapshots (newest first),
// days until full and the weekly figure; the totals are left as they are.
void fill_growth(StorageForecast& forecast);

// Never fails: what cannot be read gives the empty forecast or zero totals.
StorageForecast get_forecast();

}  // namespace forecast
