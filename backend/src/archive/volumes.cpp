#include "archive/volumes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "platform/folders.h"
#include "platform/text.h"
#include "platform/walker.h"
#include "vault/file_ops.h"
#include "vault/folder_tools.h"
#include "vault/path_parts.h"
#include "vault/refused_paths.h"

namespace archive {

namespace fs = std::filesystem;

std::vector<std::string> list_external_volumes() {
    std::vector<std::string> out;
    const fs::path& volumes = platform::roots().volumes;
    struct stat st{};
    if (::stat(volumes.c_str(), &st) != 0) return out;
    DIR* d = ::opendir(volumes.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        std::string name = platform::lossy_utf8(e->d_name);
        if (name == "Macintosh HD" || name == "Macintosh HD - Data") continue;
        out.push_back(platform::path_text(volumes / e->d_name));
    }
    ::closedir(d);
    return out;
}

std::variant<std::string, std::string> archive_project(const std::string& source_path,
                                                       const std::string& destination_dir) {
    using Result = std::variant<std::string, std::string>;
    auto fail = [](std::string text) { return Result(std::in_place_index<1>, std::move(text)); };
    struct stat st{};
    if (::stat(source_path.c_str(), &st) != 0) return fail("Source project does not exist");
    if (::stat(destination_dir.c_str(), &st) != 0) return fail("Destination directory does not exist");
    const std::string destination = vault::join(destination_dir, vault::last_component(source_path));
    const std::string destination_text = platform::lossy_utf8(destination);
    // Anything at the destination, a dangling link included, is the user's and stays.
    if (vault::entry_exists(destination)) return fail("Destination already exists: " + destination_text);
    // A copy into the project itself would copy its own growing copy again and again.
    std::error_code ec;
    const fs::path source_real = fs::canonical(source_path, ec);
    const fs::path dest_real = ec ? fs::path() : fs::canonical(destination_dir, ec);
    if (!ec && vault::inside_or_same(dest_real, source_real))
        return fail("Destination is inside the source project: " + destination_text);
    // The vault's folder holds only entries that have a row; the health history lives
    // beside it.
    const fs::path dest_dir_real = fs::weakly_canonical(destination_dir, ec);
    if (!ec && vault::touches_store(dest_dir_real / vault::last_component(source_path)))
        return fail("Destination is inside the Veltrane data folder: " + destination_text);

    // The destination folder is made here, so that a failed copy removes only what this
    // command created.
    if (::mkdir(destination.c_str(), 0777) != 0) {
        if (errno == EEXIST) return fail("Destination already exists: " + destination_text);
        return fail("mkdir failed: " + vault::system_text(errno));
    }
    if (auto e = vault::copy_dir_recursive(source_path, destination)) {
        fs::remove_all(destination, ec);
        return fail(*e);
    }
    if (::stat(source_path.c_str(), &st) != 0) return fail("Verification failed: Source does not exist");
    if (::stat(destination.c_str(), &st) != 0) return fail("Verification failed: Destination does not exist");
    // Every byte and every file must have arrived: a tolerance would pass a copy that
    // lacks small files.
    if (!(vault::source_tally(source_path) == vault::tree_tally(destination))) {
        fs::remove_all(destination, ec);
        return fail("Copy verification failed — sizes don't match. Original untouched.");
    }
    return Result(std::in_place_index<0>, destination_text);
}

}  // namespace archive
