#pragma once
// The disk health score of a scan: a score, its grade and three factor texts.
#include <cstdint>
#include <string>
#include <vector>

#include "scanner/records.h"

namespace scanner {

struct HealthScore {
    std::string grade;
    std::uint8_t score = 0;
    std::vector<std::string> factors;  // always three: free space, cleanable share, items to archive
};

// Reads the result's `items` and `safe_recovery_bytes` only.
HealthScore calculate_health_score(const ScanResult& result, std::uint64_t total_bytes, std::uint64_t free_bytes);

}  // namespace scanner
