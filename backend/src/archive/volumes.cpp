#include "archive/volumes.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/walker.h"
#include "platform/tree_copy.h"
#include "vault/refused_paths.h"
#include "vault/store.h"
#include "vault/unfinished.h"

namespace archive {

namespace fs = std::filesystem;

std::vector<std::string> list_external_volumes() {
    std::vector<std::string> out;
    const fs::path& volumes = platform::roots().volumes;
    std::vector<std::string> names;
    platform::list_names(volumes, names);
    for (const auto& raw : names) {
        if (raw == "Macintosh HD" || raw == "Macintosh HD - Data") continue;
        out.push_back(platform::path_text(volumes / raw));
    }
    return out;
}

platform::Result<std::string> archive_project(const std::string& source_path, const std::string& destination_dir) {
    auto fail = [](std::string text) { return platform::Failure{std::move(text)}; };
    if (!platform::target_exists(source_path)) return fail("Source project does not exist");
    if (!platform::target_exists(destination_dir)) return fail("Destination directory does not exist");
    const std::string name(platform::last_component(source_path));
    const std::string destination = platform::join_path(destination_dir, name);
    const std::string destination_text = platform::name_text(destination);
    // Anything at the destination, a dangling link included, is the user's and stays.
    if (platform::entry_exists(destination)) return fail("Destination already exists: " + destination_text);
    // A copy into the project itself would copy its own growing copy again and again; the
    // destination folder may reach the project through another path (a bind mount).
    std::error_code ec;
    const fs::path source_real = fs::canonical(source_path, ec);
    const fs::path dest_real = ec ? fs::path() : fs::canonical(destination_dir, ec);
    bool inside = !ec && platform::inside_or_same(dest_real, source_real);
    if (const auto source_id = platform::file_id(source_path)) {
        for (const auto& id : platform::ids_up_from(destination_dir)) inside = inside || id == *source_id;
    }
    if (inside) return fail("Destination is inside the source project: " + destination_text);
    // The vault's folder holds only entries that have a row; the health history lives
    // beside it.
    if (vault::touches_store(fs::path(destination_dir) / name))
        return fail("Destination is inside the Veltrane data folder: " + destination_text);

    // The copy is made under a name of its own beside the destination and takes the
    // destination's name only once complete and checked: an interrupted copy is never
    // taken for the project and never blocks the next attempt, which removes it first.
    const fs::path partial = platform::partial_path(destination);
    auto discard = [&] { (void)platform::remove_tree(partial); };
    // Archives and vault commands of every running copy of the application share the data
    // folder's lock: one that finds no other at work first removes the partial copies that
    // killed ones left, by their records.
    // (Another user's folder under /tmp gets no record.)
    std::optional<platform::FolderLock> lock;
    std::optional<vault::Unfinished> record;
    if (platform::check_store_folder(platform::store_folder()).ok()) {
        fs::create_directories(vault::veltrane_dir(), ec);
        lock.emplace(vault::veltrane_dir());
        if (lock->try_exclusive()) vault::settle_unfinished(nullptr);
        lock->shared();
        record.emplace(platform::Json{{"archive", destination_text}});
    }
    if (platform::entry_exists(partial)) discard();
    if (record) record->note_partial(partial);
    if (auto err = platform::make_dir(partial)) return fail("mkdir failed: " + platform::system_text(*err));
    platform::Tally copied;
    if (auto copy = platform::copy_folder(source_path, partial, &copied, {vault::vault_dir(), vault::veltrane_dir()});
        !copy.ok()) {
        discard();
        return fail(copy.error());
    }
    if (!platform::target_exists(source_path)) {
        discard();
        return fail("Verification failed: Source does not exist");
    }
    if (!platform::target_exists(partial)) return fail("Verification failed: Destination does not exist");
    // Every byte and every file read must have arrived: a tolerance would pass a copy that
    // lacks small files.
    if (!(copied == platform::tree_tally(partial))) {
        discard();
        return fail("Copy verification failed — sizes don't match. Original untouched.");
    }
    if (auto err = platform::flush_tree(partial)) {
        discard();
        return fail("copy failed: " + platform::system_text(*err));
    }
    if (auto err = platform::rename_no_replace(partial, destination)) {
        discard();
        if (*err == EEXIST) return fail("Destination already exists: " + destination_text);
        return fail("copy failed: " + platform::system_text(*err));
    }
    return destination_text;
}

}  // namespace archive
