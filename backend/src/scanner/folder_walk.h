#pragma once
// Measuring one folder tree: the sum and count of its regular files, the newest
// modification time and the five largest files, with the results the depth-first walk
// in listing order gives. Sub-folders are measured on the worker pool and their results
// joined back in walk order, so one huge folder does not become a sequential bottleneck.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tbb/concurrent_vector.h>

#include "platform/access_times.h"

namespace scanner {

struct FileTime {
    std::int64_t sec = 0;
    long nsec = 0;
    friend bool operator<(const FileTime& a, const FileTime& b) {
        return a.sec != b.sec ? a.sec < b.sec : a.nsec < b.nsec;
    }
};

struct FolderMeasure {
    std::uint64_t total_size = 0;
    std::uint64_t file_count = 0;
    std::optional<FileTime> newest;
    std::vector<std::pair<std::string, std::uint64_t>> largest_files;  // largest first, at most 5

    // One regular file met by the walk, after every file met before it.
    void add_file(std::string_view raw_name, std::uint64_t size, const std::optional<FileTime>& mtime);
    // The measure of the files the walk meets after these ones.
    void append(FolderMeasure&& later);

private:
    void offer_largest(std::string_view raw_name, std::string* text_name, std::uint64_t size);
};

using AccessStamps = tbb::concurrent_vector<platform::AccessStamp>;

// Walks `folder` (followed when it is a link) down to `max_depth` levels below it; links
// below it are not followed and entries that cannot be read are skipped. With `stamps`,
// the access time of every folder below the start is recorded as the walk found it.
FolderMeasure measure_folder(const std::filesystem::path& folder, std::size_t max_depth,
                             AccessStamps* stamps = nullptr);

}  // namespace scanner
