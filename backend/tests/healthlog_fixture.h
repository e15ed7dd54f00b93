/*
 * Gives each test a health log of its own and a fixed moment to measure ages from. HealthLogTest
 * points the home and data variables into a temporary folder, so get_conn, and with it the code
 * under test, opens a file there. Tests build snapshots with row at offsets from kNow, store them
 * with add, then pass at(kNow) to the code under test, which makes row ages exact to the second.
 * Environment variables belong to the whole process, so tests that use this fixture cannot run
 * side by side in threads.
 */
#pragma once
// A health log in a temporary data folder, rows written straight into it, a pinned clock.
#include <gtest/gtest.h>

#include <string>

#include "healthlog/store.h"
#include "platform/clock.h"
#include "platform/sqlite.h"
#include "test_support.h"

namespace healthlog_testing {

using namespace testing_support;

// 2026-01-15T09:30:00Z; 09:00:00 is a whole hour.
constexpr std::uint64_t kNow = 1768469400;
// 2^30 bytes. The messages print this unit as "GB", so 7 * kGiB reads "7.0 GB".
constexpr std::uint64_t kGiB = 1073741824;

// The nanos let a test check that a part of a second is dropped rather than rounded.
inline platform::TimePoint at(std::uint64_t unix_seconds, std::int64_t nanos = 0) {
    return platform::TimePoint(std::chrono::seconds(unix_seconds) + std::chrono::nanoseconds(nanos));
}

// One row with the fields a test cares about; the rest take plain defaults.
inline healthlog::HealthSnapshot row(std::uint64_t timestamp, double cpu = 10.0, double memory = 40.0,
                                     std::uint64_t free = 0, const std::string& top = "Finder", double top_cpu = 5.0,
                                     const std::string& state = "Light") {
    // Filled by position, so the order must match the fields of HealthSnapshot; the 0 is the used
    // disk space and the nullopt the temperature.
    return {timestamp, cpu, memory, free, 0, std::nullopt, top, top_cpu, state};
}

class HealthLogTest : public ::testing::Test {
protected:
    // Must be declared before the two variables below, whose values are built from its path.
    // Members are destroyed in reverse order, so the folder goes last.
    TempDir tmp;
    ScopedEnv home{"HOME", tmp.path().string()};
    // A test that needs several logs sets this variable again in an inner scope; open and add then
    // work on that other folder.
    ScopedEnv xdg_data{"XDG_DATA_HOME", (tmp.path() / "data").string()};

    // Goes through get_conn, so the tables exist before add or sql touches them, even in a new
    // folder.
    platform::sql::Database open() {
        auto conn = healthlog::get_conn();
        if (!conn.ok()) ADD_FAILURE() << conn.error();
        return std::move(conn).value();
    }

    // Writes rows as they are, without the store's prune.
    void add(const std::vector<healthlog::HealthSnapshot>& rows) {
        auto db = open();
        for (const auto& r : rows) {
            // A fresh statement for each row, so no binding carries over. If preparing fails,
            // std::get throws and the test ends.
            auto st = std::get<platform::sql::Statement>(
                db.prepare("INSERT INTO health_snapshots (timestamp, cpu_percent, memory_percent, disk_free_bytes, "
                           "disk_used_bytes, temperature_celsius, top_process, top_process_cpu, overall_state) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
            st.bind_u64(1, r.timestamp).bind(2, r.cpu_percent).bind(3, r.memory_percent);
            st.bind_u64(4, r.disk_free_bytes).bind_u64(5, r.disk_used_bytes);
            // An absent temperature is stored as NULL, not as 0.
            if (r.temperature_celsius) st.bind(6, *r.temperature_celsius);
            else st.bind_null(6);
            st.bind(7, r.top_process).bind(8, r.top_process_cpu).bind(9, r.overall_state);
            if (auto e = st.run()) ADD_FAILURE() << e->message;
        }
    }

    // Runs raw SQL on the log, for example to add triggers that make later inserts or deletes
    // fail.
    void sql(const std::string& text) {
        auto db = open();
        if (auto e = db.exec(text)) ADD_FAILURE() << e->message;
    }
};

}  // namespace healthlog_testing
