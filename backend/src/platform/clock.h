#pragma once
// The current time, replaceable in tests, and the time texts the stores use.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

TimePoint now();
// Whole seconds since 1970 (0 before it).
unsigned long long unix_seconds(TimePoint t);

// RFC 3339 in UTC: fraction only when not zero (3, 6 or 9 digits), offset "+00:00".
std::string rfc3339(TimePoint t);
// The same for a time beyond TimePoint's range (whole seconds since 1970 and nanoseconds).
std::string rfc3339(std::int64_t seconds, std::int64_t nanos);
// Whole days from a file time (seconds and nanoseconds since 1970) to `now`: seconds ÷ 86,400
// rounded down; absent when the time lies after `now`. Any file time works, also one past
// TimePoint's range.
std::optional<std::uint64_t> whole_days_since(std::int64_t seconds, std::int64_t nanos, TimePoint now);

// A moment as whole seconds since 1970 and the nanoseconds into that second (0 to
// 999,999,999): it holds every date a time text can name, where TimePoint ends in 2262.
struct UnixTime {
    std::int64_t seconds = 0;
    std::int64_t nanos = 0;
    friend auto operator<=>(const UnixTime&, const UnixTime&) = default;
};

// Parses the form above (and "Z" or other offsets). Absent when it is not RFC 3339 or names
// an impossible date, and when the moment falls outside the four-digit years in UTC (years
// 0000 to 9999, the range the time texts can be written and sorted in).
std::optional<UnixTime> parse_rfc3339(const std::string& text);
// The moment as a TimePoint; absent outside TimePoint's range (1677 to 2262), never wrapped.
std::optional<TimePoint> time_point(UnixTime t);
// strftime-style "%Y%m%d_%H%M%S" in UTC.
std::string compact_stamp(TimePoint t);

class ScopedClock {
public:
    explicit ScopedClock(TimePoint fixed);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::optional<TimePoint> previous_;
};

}  // namespace platform
