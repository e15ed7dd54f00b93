/*
 * Supplies the current moment and converts moments to UTC texts and back. Printing takes its
 * fields from gmtime_r and parsing does its own calendar arithmetic, so the local time zone plays
 * no part. A ScopedClock replaces the moment now() returns through one shared override and
 * restores the earlier one when it ends, so nested clocks must end in reverse order.
 */
#include "platform/clock.h"
#include "platform/wide_int.h"

#include <fmt/format.h>

#include <ctime>
#include <limits>
#include <regex>

namespace platform {

namespace {

// Empty means the real clock is used.
std::optional<TimePoint>& fixed_now() {
    static std::optional<TimePoint> t;
    return t;
}

std::tm utc_fields(TimePoint t, long long& nanos) {
    auto ns = t.time_since_epoch().count();
    long long secs = ns / 1000000000LL;
    nanos = ns % 1000000000LL;
    // Division truncates toward zero, so a moment before 1970 can leave a negative remainder.
    // Borrowing a second keeps nanos in 0 to 999,999,999: -1 ns becomes second -1 and 999,999,999.
    if (nanos < 0) {
        nanos += 1000000000LL;
        secs -= 1;
    }
    std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    return tm;
}

}  // namespace

TimePoint now() {
    if (fixed_now()) return *fixed_now();
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

unsigned long long unix_seconds(TimePoint t) {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    return s < 0 ? 0ULL : static_cast<unsigned long long>(s);
}

std::string rfc3339(std::int64_t seconds, std::int64_t nanos) {
    std::time_t tt = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (nanos != 0) {
        // The shortest exact form wins: 500,000,000 gives .500, 120,000 gives .000120 and 1,500
        // gives .000001500.
        if (nanos % 1000000 == 0) out += fmt::format(".{:03}", nanos / 1000000);
        else if (nanos % 1000 == 0) out += fmt::format(".{:06}", nanos / 1000);
        else out += fmt::format(".{:09}", nanos);
    }
    return out + "+00:00";
}

std::string rfc3339(TimePoint t) {
    long long nanos = 0;
    utc_fields(t, nanos);
    // Rounds down to match the second borrowed in utc_fields; truncating -1 ns to second 0 would
    // print a moment almost a second late.
    auto secs = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
    return rfc3339(secs, nanos);
}

std::optional<UnixTime> parse_rfc3339(const std::string& text) {
    using namespace std::chrono;
    static const std::regex re(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.(\d{1,9}))?([Zz]|([+-])(\d{2}):(\d{2}))$)");
    std::smatch m;
    if (!std::regex_match(text, m, re)) return std::nullopt;
    // Every field holds at most four digits, so nothing below can overflow.
    auto number = [&](int i) { return std::stoi(m[i].str()); };
    const year_month_day date{year(number(1)), month(static_cast<unsigned>(number(2))),
                              day(static_cast<unsigned>(number(3)))};
    const int hour = number(4), minute = number(5), second = number(6);
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;  // :60 is a leap second
    // A leap second runs into the next minute: 23:59:60 gives the same count as 00:00:00 the next
    // day.
    std::int64_t secs = sys_days(date).time_since_epoch().count() * 86400LL + hour * 3600LL + minute * 60LL + second;
    if (m[10].matched) {
        const int off_hour = number(11), off_minute = number(12);
        if (off_hour > 23 || off_minute > 59) return std::nullopt;
        const std::int64_t off = off_hour * 3600LL + off_minute * 60LL;
        // A positive offset is ahead of UTC, so it is subtracted: 12:00+02:00 is 10:00 UTC.
        secs -= m[10] == "+" ? off : -off;
    }
    constexpr std::int64_t kFirst = -62167219200LL;  // 0000-01-01T00:00:00Z
    constexpr std::int64_t kLast = 253402300799LL;  // 9999-12-31T23:59:59Z
    // Tested after the offset is applied, since that can leave the range:
    // 0000-01-01T00:00:00+01:00 falls in the year before 0000.
    if (secs < kFirst || secs > kLast) return std::nullopt;
    std::int64_t nanos = 0;
    if (m[8].matched) {
        std::string frac = m[8].str();
        // Pads on the right, because the digits are a decimal fraction: "5" becomes 500000000.
        frac.resize(9, '0');
        nanos = std::stoll(frac);
    }
    return UnixTime{secs, nanos};
}

std::optional<TimePoint> time_point(UnixTime t) {
    // Widened before multiplying: seconds for the year 9999 times 1,000,000,000 is about 2.5e20,
    // beyond 64 bits.
    const Int128 ns = static_cast<Int128>(t.seconds) * 1000000000 + t.nanos;
    if (ns < std::numeric_limits<TimePoint::rep>::min() || ns > std::numeric_limits<TimePoint::rep>::max())
        return std::nullopt;
    return TimePoint(std::chrono::nanoseconds(static_cast<TimePoint::rep>(ns)));
}

std::optional<std::uint64_t> whole_days_since(std::int64_t seconds, std::int64_t nanos, TimePoint now) {
    const Int128 then_ns = static_cast<Int128>(seconds) * 1000000000 + nanos;
    const Int128 diff = static_cast<Int128>(now.time_since_epoch().count()) - then_ns;
    // Tested before dividing, which would turn a moment slightly in the future into day 0.
    if (diff < 0) return std::nullopt;
    return static_cast<std::uint64_t>(diff / 1000000000 / 86400);
}

std::string compact_stamp(TimePoint t) {
    long long nanos = 0;
    std::tm tm = utc_fields(t, nanos);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
    return buf;
}

ScopedClock::ScopedClock(TimePoint fixed) : previous_(fixed_now()) { fixed_now() = fixed; }
ScopedClock::~ScopedClock() { fixed_now() = previous_; }

}  // namespace platform
