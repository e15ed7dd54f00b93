#include "platform/files.h"
#include "platform/tree_copy.h"
#include "vault/folder_tools.h"

namespace vault {

std::uint64_t dir_size_simple(const std::filesystem::path& path) { return platform::folder_size(path); }

platform::Result<void> copy_dir_recursive(const std::filesystem::path& source,
                                          const std::filesystem::path& destination) {
    return platform::copy_folder(source, destination);
}

}  // namespace vault
