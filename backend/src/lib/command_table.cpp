// The 35 commands, one row each: name, argument keys, and the routine that answers. The
// routine's parameter types say how each key is read (see lib/commands.h).
#include <cstdint>
#include <optional>
#include <string>

#include "appfootprint/footprints.h"
#include "archive/candidates.h"
#include "archive/volumes.h"
#include "battery/battery_info.h"
#include "browser/browser_caches.h"
#include "duplicates/duplicates.h"
#include "forecast/history.h"
#include "healthlog/alerts.h"
#include "healthlog/digest.h"
#include "healthlog/insights.h"
#include "healthlog/store.h"
#include "healthlog/timeline.h"
#include "healthlog/what_changed.h"
#include "largefiles/largefiles.h"
#include "lib/commands.h"
#include "lib/drilldown.h"
#include "lib/scan_progress.h"
#include "memory/memory_info.h"
#include "network/connections.h"
#include "oldapps/old_apps.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "privacy/privacy_scan.h"
#include "pulse/live_reading.h"
#include "pulse/slowness.h"
#include "scanner/scan.h"
#include "startup/launch_agents.h"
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
// never stands as records or as one JSON tree, only as its text; with a writer, not even
// that, only a piece of it at a time.
Reply item_children(Text path_text, ReplyWriter* writer) {
    constexpr std::size_t kPiece = 64 * 1024;
    // The folder as a reply named it, read back as its bytes.
    const std::string path = platform::name_bytes(path_text);
    std::string text = "[";
    bool first = true;
    auto render = [](scanner::ScannedItem&& item) { return platform::dump(scanner::item_json(std::move(item))); };
    auto visited = render_item_children(path, render, [&](std::string&& one, std::size_t count) {
        // The records are much alike: the first one sizes the whole reply, or the piece.
        if (first) text.reserve(writer ? kPiece + 2 * one.size() : count * (one.size() + one.size() / 8 + 1) + 2);
        else text += ',';
        first = false;
        text += one;
        if (writer && text.size() >= kPiece) {
            writer->write(text);
            text.clear();
        }
    });
    // Refusals come before the first record, so nothing has been written when one comes.
    if (!visited.ok()) return Reply::error(visited.error());
    text += ']';
    if (!writer) return Reply{true, std::move(text)};
    writer->write(text);
    return Reply::written_out();
}

// A path with a NUL byte cannot name anything: the system would stop reading it at the
// NUL, so a check on the whole text and the file calls would see two different paths.
bool holds_nul(Text path) { return path.find('\0') != std::string::npos; }
const platform::Failure kNoPath{"Path does not exist"};

// A path argument is the text a reply named it by (see platform::name_text): read back as
// the file name's bytes.
Result<vault::VaultItem> move_to_vault(Text path_text, uint32_t retention_days, Text category) {
    const std::string path = platform::name_bytes(path_text);
    if (holds_nul(path)) return kNoPath;
    return vault::move_to_vault(path, retention_days, category);
}

Result<std::string> archive_project(Text source_text, Text destination_text) {
    const std::string source = platform::name_bytes(source_text);
    const std::string destination = platform::name_bytes(destination_text);
    if (holds_nul(source) || holds_nul(destination)) return kNoPath;
    return archive::archive_project(source, destination);
}

// Every derivation gets the system clock of the moment the command runs.
Result<void> record_health_snapshot(double cpu_percent, double memory_percent, uint64_t disk_free_bytes,
                                    uint64_t disk_used_bytes, std::optional<double> temperature_celsius,
                                    Text top_process, double top_process_cpu, Text overall_state) {
    const auto now = platform::now();
    healthlog::HealthSnapshot snapshot{
        platform::unix_seconds(now), cpu_percent, memory_percent,  disk_free_bytes, disk_used_bytes,
        temperature_celsius,         top_process, top_process_cpu, overall_state};
    return healthlog::record_health_snapshot(std::move(snapshot), now);
}
Result<healthlog::HealthTimeline> health_timeline(uint64_t hours) {
    return healthlog::get_health_timeline(hours, platform::now());
}
Result<healthlog::WeeklyDigest> weekly_digest() { return healthlog::generate_weekly_digest(platform::now()); }
healthlog::WhatChanged what_changed() { return healthlog::what_changed_since_yesterday(platform::now()); }
std::vector<healthlog::ProactiveAlert> proactive_alerts() {
    return healthlog::detect_proactive_alerts(platform::now());
}
std::vector<healthlog::PredictiveInsight> predictive_insights() {
    return healthlog::get_predictive_insights(platform::now());
}
Result<void> record_storage_snapshot(uint64_t used_bytes, uint64_t free_bytes, uint64_t total_bytes) {
    return forecast::record_snapshot(used_bytes, free_bytes, total_bytes, platform::now());
}
Result<void> record_clean_action(uint64_t bytes_freed, uint32_t items_cleaned) {
    return forecast::record_clean(bytes_freed, items_cleaned, platform::now());
}

}  // namespace

const std::vector<Command>& command_table() {
    static const std::vector<Command> table = {
        command("init_vault", &vault::init_vault),
        command("vault_move", {"path", "retentionDays", "category"}, &move_to_vault),
        command("vault_list", &vault::list_vault),
        command("vault_notices", &vault::vault_notices),
        command("vault_purge", &vault::purge_expired),
        command("vault_purge_all", &vault::purge_all),
        command("vault_restore", {"id"}, &vault::restore_from_vault),
        command("vault_delete_permanently", {"id"}, &vault::delete_permanently),
        command("scan_storage", &scanner::perform_scan),
        command("scan_storage_with_progress", {"app"}, &scan_with_progress),
        command("get_item_children", {"path", "writer"}, &item_children),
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
        command("get_system_pulse", &pulse::get_pulse_macos),
        command("why_is_my_computer_slow", &pulse::why_is_my_mac_slow),
        command("get_memory_info", &memory::get_memory_info),
        command("get_battery_info", &battery::get_battery_info),
        command("get_network_connections", &network::get_active_connections),
        command("get_startup_items", &startup::get_startup_items),
        command("record_health_snapshot",
                {"cpuPercent", "memoryPercent", "diskFreeBytes", "diskUsedBytes", "temperatureCelsius", "topProcess",
                 "topProcessCpu", "overallState"},
                &record_health_snapshot),
        command("get_health_timeline", {"hours"}, &health_timeline),
        command("get_weekly_digest", &weekly_digest),
        command("what_changed_since_yesterday", &what_changed),
        command("get_proactive_alerts", &proactive_alerts),
        command("get_predictive_insights", &predictive_insights),
        command("record_storage_snapshot", {"usedBytes", "freeBytes", "totalBytes"}, &record_storage_snapshot),
        command("record_clean_action", {"bytesFreed", "itemsCleaned"}, &record_clean_action),
        command("get_storage_forecast", &forecast::get_forecast),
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
