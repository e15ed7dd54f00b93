/*
 * Measures a folder tree by folding the files a parallel walk meets into FolderMeasure values.
 * measure_folder only sets up the callbacks: a file enters through add_file, partial measures are
 * joined through append, and both pass candidates to offer_largest, which keeps the short list
 * sorted. Joins have to follow walk order, because ties between equal sizes are settled in favour
 * of the file offered earlier.
 */
#include "scanner/folder_walk.h"

#include <algorithm>

#include "platform/parallel_walk.h"
#include "platform/text.h"

namespace scanner {

namespace {

constexpr std::size_t kLargestKept = 5;

}  // namespace

void FolderMeasure::offer_largest(std::string_view raw_name, std::string* text_name, std::uint64_t size) {
    // A file of the same size as the smallest one held does not displace it: among equal
    // sizes the file met first stays.
    if (largest_files.size() >= kLargestKept && size <= largest_files.back().second) return;
    // Runs only after the size test, so a rejected file costs no name conversion; append passes
    // text_name to reuse a name already converted.
    std::string name = text_name ? std::move(*text_name) : platform::name_text(raw_name);
    // Finds the first held size below the new one: offering 7 to 9, 7, 3 inserts it before the 3,
    // behind the equal 7.
    auto at = std::upper_bound(largest_files.begin(), largest_files.end(), size,
                               [](std::uint64_t s, const auto& held) { return s > held.second; });
    largest_files.insert(at, {std::move(name), size});
    if (largest_files.size() > kLargestKept) largest_files.pop_back();
}

void FolderMeasure::add_file(std::string_view raw_name, std::uint64_t size, const std::optional<FileTime>& mtime) {
    total_size += size;
    file_count += 1;
    if (mtime && (!newest || *newest < *mtime)) newest = mtime;
    offer_largest(raw_name, nullptr, size);
}

void FolderMeasure::append(FolderMeasure&& later) {
    total_size += later.total_size;
    file_count += later.file_count;
    if (later.newest && (!newest || *newest < *later.newest)) newest = later.newest;
    // Offered largest first; equal sizes keep their walk order after the ones held.
    for (auto& [name, size] : later.largest_files) offer_largest({}, &name, size);
}

FolderMeasure measure_folder(const std::filesystem::path& folder, std::size_t max_depth, AccessStamps* stamps) {
    platform::ParallelWalk<FolderMeasure> walk;
    walk.max_depth = max_depth;
    walk.on_file = [](FolderMeasure& m, const platform::WalkFolder&, const platform::DirEntry& e) {
        std::optional<FileTime> mtime;
        // A file without info still counts, with size 0 and no say in the newest time.
        if (e.info) mtime = FileTime{e.info->modified.seconds, e.info->modified.nanoseconds};
        m.add_file(e.name, e.info ? e.info->size : 0, mtime);
    };
    walk.append = [](FolderMeasure& into, FolderMeasure&& later) { into.append(std::move(later)); };
    if (stamps) {
        walk.on_folder = [stamps](const std::string& path, const platform::EntryInfo& self) {
            stamps->push_back(platform::access_stamp(self, path, false));
        };
    }
    return walk.run(folder.native());
}

}  // namespace scanner
