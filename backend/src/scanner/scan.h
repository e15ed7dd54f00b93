#pragma once
// The storage scan: disk figures, system state, every target scanned, items grouped by
// category, the recovery sums and the health score. It only reads and never fails.
#include <functional>
#include <string>

#include "scanner/records.h"

namespace scanner {

using ProgressCallback = std::function<void(std::string)>;

// Targets in parallel on the worker pool.
ScanResult perform_scan();
// Targets one after another on the calling thread, with 26 progress texts for 23 targets;
// `progress` is only ever called on the calling thread.
ScanResult perform_scan_with_progress(const ProgressCallback& progress);

}  // namespace scanner
