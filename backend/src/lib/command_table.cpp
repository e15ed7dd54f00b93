#include <array>

#include "lib/commands.h"

namespace lib {

const std::vector<CommandSpec>& command_table() {
    using K = ArgKind;
    static const std::vector<CommandSpec> table = {
        {"init_vault", {}},
        {"vault_move", {{"path", K::Text}, {"retentionDays", K::U32}, {"category", K::Text}}},
        {"vault_list", {}},
        {"vault_purge", {}},
        {"vault_purge_all", {}},
        {"vault_restore", {{"id", K::I64}}},
        {"vault_delete_permanently", {{"id", K::I64}}},
        {"scan_storage", {}},
        {"scan_storage_with_progress", {{"app", K::App}}},
        {"get_item_children", {{"path", K::Text}}},
        {"find_large_files", {{"minSizeMb", K::U64}}},
        {"detect_duplicates", {}},
        {"detect_browser_caches", {}},
        {"analyze_app_footprints", {}},
        {"detect_time_machine", {}},
        {"find_old_apps", {{"daysThreshold", K::U64}}},
        {"find_archive_candidates", {}},
        {"list_volumes", {}},
        {"archive_project", {{"sourcePath", K::Text}, {"destinationDir", K::Text}}},
        {"scan_privacy", {}},
        {"get_system_pulse", {}},
        {"why_is_my_computer_slow", {}},
        {"get_memory_info", {}},
        {"get_battery_info", {}},
        {"get_network_connections", {}},
        {"get_startup_items", {}},
        {"record_health_snapshot",
         {{"cpuPercent", K::Double},
          {"memoryPercent", K::Double},
          {"diskFreeBytes", K::U64},
          {"diskUsedBytes", K::U64},
          {"temperatureCelsius", K::OptDouble},
          {"topProcess", K::Text},
          {"topProcessCpu", K::Double},
          {"overallState", K::Text}}},
        {"get_health_timeline", {{"hours", K::U64}}},
        {"get_weekly_digest", {}},
        {"what_changed_since_yesterday", {}},
        {"get_proactive_alerts", {}},
        {"get_predictive_insights", {}},
        {"record_storage_snapshot", {{"usedBytes", K::U64}, {"freeBytes", K::U64}, {"totalBytes", K::U64}}},
        {"record_clean_action", {{"bytesFreed", K::U64}, {"itemsCleaned", K::U32}}},
        {"get_storage_forecast", {}},
    };
    return table;
}

const CommandSpec* match_command(std::string_view name) {
    // Names are 10 to 28 bytes long; anything else is not a command.
    if (name.size() < 10 || name.size() > 28) return nullptr;
    for (const auto& spec : command_table()) {
        if (name == spec.name) return &spec;
    }
    return nullptr;
}

}  // namespace lib
