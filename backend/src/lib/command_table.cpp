// The 35 commands, one row each: name, argument keys, and the routine that answers. The
// routine's parameter types say how each key is read (see lib/commands.h).
#include <cstdint>
#include <optional>
#include <string>

#include "appfootprint/footprints.h"
#include "archive/candidates.h"
#include "archive/volumes.h"
#include "browser/browser_caches.h"
#include "duplicates/duplicates.h"
#include "largefiles/largefiles.h"
#include "lib/commands.h"
#include "lib/drilldown.h"
#include "lib/scan_progress.h"
#include "oldapps/old_apps.h"
#include "privacy/privacy_scan.h"
#include "scanner/scan.h"
#include "timemachine/snapshots.h"
#include "vault/manage.h"
#include "vault/move.h"
#include "vault/store.h"

namespace lib {

namespace {

using platform::Result;
using std::uint32_t;
using std::uint64_t;
using Text = const std::string&;

// The scan with its progress texts sent as "scan-progress" to the requesting window.
scanner::ScanResult scan_with_progress(AppHandle* app) {
    return scanner::perform_scan_with_progress(scan_progress_callback(app));
}

// Each record is written as soon as it is judged and then dropped: a listing of thousands
// never stands as records or as one JSON tree, only as its text.
Reply item_children(Text path) {
    std::string list = "[";
    auto error = visit_item_children(path, [&](scanner::ScannedItem&& item, std::size_t count) {
        const std::string one = platform::dump(Json(item));
        // The records are much alike: the first one sizes the whole reply.
        if (list.size() == 1) list.reserve(count * (one.size() + one.size() / 8 + 1) + 2);
        else list += ',';
        list += one;
    });
    if (error) return Reply::error(*error);
    list += ']';
    return Reply{true, std::move(list)};
}

// A path with a NUL byte cannot name anything: the system would stop reading it at the
// NUL, so a check on the whole text and the file calls would see two different paths.
bool holds_nul(Text path) { return path.find('\0') != std::string::npos; }
const platform::Failure kNoPath{"Path does not exist"};

Result<vault::VaultItem> move_to_vault(Text path, uint32_t retention_days, Text category) {
    if (holds_nul(path)) return kNoPath;
    return vault::move_to_vault(path, retention_days, category);
}

Result<std::string> archive_project(Text source, Text destination) {
    if (holds_nul(source) || holds_nul(destination)) return kNoPath;
    return archive::archive_project(source, destination);
}

}  // namespace

const std::vector<Command>& command_table() {
    static const std::vector<Command> table = {
        command("init_vault", &vault::init_vault),
        command("vault_move", {"path", "retentionDays", "category"}, &move_to_vault),
        command("vault_list", &vault::list_vault),
        command("vault_purge", &vault::purge_expired),
        command("vault_purge_all", &vault::purge_all),
        command("vault_restore", {"id"}, &vault::restore_from_vault),
        command("vault_delete_permanently", {"id"}, &vault::delete_permanently),
        command("scan_storage", &scanner::perform_scan),
        command("scan_storage_with_progress", {"app"}, &scan_with_progress),
        command("get_item_children", {"path"}, &item_children),
        command("find_large_files", {"minSizeMb"}, &largefiles::find_large_files),
        command("detect_duplicates", &duplicates::find_duplicates),
        command("detect_browser_caches", &browser::detect_browser_caches),
        command("analyze_app_footprints", &appfootprint::analyze_footprints),
        command("detect_time_machine", &timemachine::detect_snapshots),
        command("find_old_apps", {"daysThreshold"}, &oldapps::find_old_apps),
        command("find_archive_candidates", &archive::find_archive_candidates),
        command("list_volumes", &archive::list_external_volumes),
        command("archive_project", {"sourcePath", "destinationDir"}, &archive_project),
        command("scan_privacy", &privacy::scan_privacy),
        // The health monitor's modules are not built yet: these answer as not found.
        not_built<Result<Json>()>("get_system_pulse"),
        not_built<Result<Json>()>("why_is_my_computer_slow"),
        not_built<Result<Json>()>("get_memory_info"),
        not_built<Result<Json>()>("get_battery_info"),
        not_built<Result<Json>()>("get_network_connections"),
        not_built<Result<Json>()>("get_startup_items"),
        not_built<Result<void>(double, double, uint64_t, uint64_t, std::optional<double>, Text, double, Text)>(
            "record_health_snapshot",
            {"cpuPercent", "memoryPercent", "diskFreeBytes", "diskUsedBytes", "temperatureCelsius", "topProcess",
             "topProcessCpu", "overallState"}),
        not_built<Result<Json>(uint64_t)>("get_health_timeline", {"hours"}),
        not_built<Result<Json>()>("get_weekly_digest"),
        not_built<Result<Json>()>("what_changed_since_yesterday"),
        not_built<Result<Json>()>("get_proactive_alerts"),
        not_built<Result<Json>()>("get_predictive_insights"),
        not_built<Result<void>(uint64_t, uint64_t, uint64_t)>("record_storage_snapshot",
                                                              {"usedBytes", "freeBytes", "totalBytes"}),
        not_built<Result<void>(uint64_t, uint32_t)>("record_clean_action", {"bytesFreed", "itemsCleaned"}),
        not_built<Result<Json>()>("get_storage_forecast"),
    };
    return table;
}

const Command* match_command(std::string_view name) {
    // Names are 10 to 28 bytes long; anything else is not a command.
    if (name.size() < 10 || name.size() > 28) return nullptr;
    for (const auto& command : command_table()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

}  // namespace lib
