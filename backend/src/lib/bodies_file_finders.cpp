// Command bodies of the duplicate and large-file finders: both forward to their module.
#include "duplicates/duplicates.h"
#include "largefiles/largefiles.h"
#include "lib/commands.h"

namespace lib {

std::optional<Body> file_finder_body(std::string_view name) {
    if (name == "detect_duplicates")
        return Body([](const Args&) { return Reply::success(Json(duplicates::find_duplicates())); });
    if (name == "find_large_files")
        return Body([](const Args& args) { return Reply::success(Json(largefiles::find_large_files(args.u64(0)))); });
    return std::nullopt;
}

}  // namespace lib
