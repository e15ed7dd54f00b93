/*
 * Lists one folder into packed buffers and later supplies a listed file's metadata. list_folder
 * reads metadata only for sub-folders and unreported types, leaving info at -1 for the rest, which
 * listed_file_info then reads on demand.
 */
#include "platform/parallel_walk.h"

#include <dirent.h>

namespace platform {

void list_folder(DirReader& dir, bool with_folders, FolderListing& out) {
    DirReader::Entry d;
    while (dir.next(d)) {
        bool folder = false;
        std::ptrdiff_t info = -1;
        switch (d.type) {
            case DT_REG: break;
            case DT_DIR:
                if (!with_folders) continue;
                [[fallthrough]];
            case DT_UNKNOWN: {
                // A sub-folder is entered only if it is still the one read here.
                auto read = entry_info_at(dir.fd(), d.name.data());
                if (!read || !(read->is_file() || read->is_dir())) continue;
                folder = read->is_dir();
                // An entry of unreported type can turn out to be a folder, so the request for
                // files only is checked again.
                if (folder && !with_folders) continue;
                info = static_cast<std::ptrdiff_t>(out.infos.size());
                out.infos.push_back(*read);
                break;
            }
            default: continue;  // links and special files
        }
        // Offsets are stored, not pointers, because names may reallocate as it grows.
        out.entries.push_back({out.names.size(), d.name.size(), folder, info});
        out.names.append(d.name);
        out.names.push_back('\0');
        if (!folder) ++out.files;
    }
}

std::optional<EntryInfo> listed_file_info(const FolderListing& listing, const FolderListing::Entry& e, int dir_fd) {
    if (e.info >= 0) return listing.infos[static_cast<std::size_t>(e.info)];
    return entry_info_at(dir_fd, listing.c_name(e));
}

}  // namespace platform
