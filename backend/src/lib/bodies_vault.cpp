// Command bodies of the vault and archive.
#include "archive/candidates.h"
#include "archive/volumes.h"
#include "lib/commands.h"
#include "vault/manage.h"
#include "vault/move.h"
#include "vault/store.h"

namespace lib {

namespace {

// A path with a NUL byte cannot name anything: the system would stop reading it at the
// NUL, so a check on the whole text and the file calls would see two different paths.
bool holds_nul(const Args& a, std::initializer_list<std::size_t> paths) {
    for (std::size_t i : paths) {
        if (a.text(i).find('\0') != std::string::npos) return true;
    }
    return false;
}

const char* const kNoPath = "Path does not exist";

}  // namespace

std::optional<Body> vault_body(std::string_view name) {
    if (name == "init_vault") return Body([](const Args&) { return reply_from(vault::init_vault()); });
    if (name == "vault_move")
        return Body([](const Args& a) {
            if (holds_nul(a, {0})) return Reply::error(kNoPath);
            return reply_from(vault::move_to_vault(a.text(0), a.u32(1), a.text(2)));
        });
    if (name == "vault_list") return Body([](const Args&) { return reply_from(vault::list_vault()); });
    if (name == "vault_purge") return Body([](const Args&) { return reply_from(vault::purge_expired()); });
    if (name == "vault_purge_all") return Body([](const Args&) { return reply_from(vault::purge_all()); });
    if (name == "vault_restore")
        return Body([](const Args& a) { return reply_from(vault::restore_from_vault(a.i64(0))); });
    if (name == "vault_delete_permanently")
        return Body([](const Args& a) { return reply_from(vault::delete_permanently(a.i64(0))); });
    if (name == "find_archive_candidates")
        return Body([](const Args&) { return Reply::success(Json(archive::find_archive_candidates())); });
    if (name == "list_volumes")
        return Body([](const Args&) { return Reply::success(Json(archive::list_external_volumes())); });
    if (name == "archive_project")
        return Body([](const Args& a) {
            if (holds_nul(a, {0, 1})) return Reply::error(kNoPath);
            auto result = archive::archive_project(a.text(0), a.text(1));
            if (result.index() == 0) return Reply::success(Json(std::get<0>(result)));
            return Reply::error(std::get<1>(result));
        });
    return std::nullopt;
}

}  // namespace lib
