#pragma once
// What changed in the last 24 hours: free space by the health log, and the large files
// that appeared directly in Downloads, Desktop and Documents.
#include <cstdint>
#include <string>
#include <vector>

#include "healthlog/store.h"

namespace healthlog {

struct ChangedFile {
    std::string path;
    std::string name;
    std::uint64_t size_bytes = 0;
};

struct WhatChanged {
    std::int64_t disk_free_change_bytes = 0;
    std::vector<ChangedFile> new_large_files;
    std::vector<ChangedFile> removed_files;
    std::vector<std::string> app_changes;
    std::string plain_english;
};

void to_json(platform::Json& j, const ChangedFile& f);
void to_json(platform::Json& j, const WhatChanged& w);

// Files over 50,000,000 bytes born after `cutoff`, largest first, at most 10.
std::vector<ChangedFile> new_large_files(platform::TimePoint cutoff);

// The paragraph for a change of free space and the kept files.
std::string what_changed_text(std::int64_t change, const std::vector<ChangedFile>& files);

// Never fails.
WhatChanged what_changed_since_yesterday(platform::TimePoint now);

}  // namespace healthlog
