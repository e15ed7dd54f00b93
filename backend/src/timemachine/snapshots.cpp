/*
 * Lists the local Time Machine snapshots with their ages, a count of those old enough to clean and
 * a rough size. detect_snapshots runs tmutil and passes its output and the current time to
 * parse_snapshot_listing, which works from these two alone. That cuts each line at its dots and
 * gives the date piece to age_in_days, which compares day numbers. A date that cannot be read is
 * no error: the snapshot is still listed, with age 0.
 */
#include "timemachine/snapshots.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <optional>

#include "platform/json.h"
#include "platform/process.h"

namespace timemachine {

namespace {

// A flat figure, as no sizes are read from the listing: 3 snapshots are reported as 6'000'000'000
// bytes.
constexpr std::uint64_t kBytesPerSnapshot = 2'000'000'000;

// Keeps empty parts and gives at least one part even for empty text: "a--b" at "-" gives "a", ""
// and "b". The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits with an optional leading "+" (or "-" when signed), nothing else.
template <class Int>
std::optional<Int> parse_int(std::string_view s) {
    // std::from_chars does not take a leading "+", so it is removed here. The digit test after it
    // stops "+-5" from being read as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (s.empty() || !is_digit(s.front())) return std::nullopt;
    } else if (!s.empty() && s.front() == '-') {
        if (!std::numeric_limits<Int>::is_signed || s.size() < 2 || !is_digit(s[1])) return std::nullopt;
    } else if (s.empty() || !is_digit(s.front())) {
        return std::nullopt;
    }
    Int value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Refuses a number too large for the type, and one followed by other text, such as "15x".
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the year before, which puts the leap day last. For
    // 1970-01-01 this gives y 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
    // 719468 is 0.
    y -= m <= 2;
    // Division truncates toward zero, so the 399 is taken off to round negative years down and
    // keep `yoe` within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The month is checked first because it is the index into the table.
bool valid_date(std::int64_t y, std::uint32_t m, std::uint32_t d) {
    if (m < 1 || m > 12 || d < 1) return false;
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const unsigned last = m == 2 && leap ? 29 : kDays[m - 1];
    return d <= last;
}

// Whole calendar days from the date in the piece to today; 0 when unreadable or ahead.
std::uint64_t age_in_days(std::string_view date_piece, std::int64_t today) {
    const auto parts = split(date_piece, '-');
    // More than three parts are fine: in "2024-01-15-123456" the time is the fourth and is not
    // read.
    if (parts.size() < 3) return 0;
    const auto year = parse_int<std::int32_t>(parts[0]);
    const auto month = parse_int<std::uint32_t>(parts[1]);
    const auto day = parse_int<std::uint32_t>(parts[2]);
    if (!year || !month || !day || !valid_date(*year, *month, *day)) return 0;
    const std::int64_t age = today - days_from_civil(*year, *month, *day);
    return age < 0 ? 0 : static_cast<std::uint64_t>(age);
}

// The first `count` characters (not bytes) of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count) {
    // Each step takes one byte and the continuation bytes (10xxxxxx) after it, so the cut never
    // falls inside a character of valid UTF-8.
    std::size_t i = 0;
    for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return std::string(text.substr(0, i));
}

}  // namespace

void to_json(platform::Json& j, const TimeMachineSnapshot& v) {
    j = platform::Json::object();
    j["date"] = v.date;
    j["age_days"] = v.age_days;
}

void to_json(platform::Json& j, const TimeMachineInfo& v) {
    j = platform::Json::object();
    j["snapshots"] = v.snapshots;
    j["estimated_size_bytes"] = v.estimated_size_bytes;
    j["snapshot_count"] = v.snapshot_count;
    j["cleanable_count"] = v.cleanable_count;
}

TimeMachineInfo parse_snapshot_listing(std::string_view output, platform::TimePoint now) {
    // Whole days since the clock's epoch with no time zone applied, the scale days_from_civil
    // uses.
    const std::int64_t today = std::chrono::floor<std::chrono::days>(now).time_since_epoch().count();
    TimeMachineInfo info;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        const bool terminated = end != std::string_view::npos;
        if (!terminated) end = output.size();
        std::string_view line = output.substr(start, end - start);
        // Only a line that ends in a newline loses its carriage return; a last line without one
        // keeps it.
        if (terminated && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;

        if (line.find("TimeMachine") == std::string_view::npos) continue;
        // "com.apple.TimeMachine.2024-01-15-123456.local" has "2024-01-15-123456" as its fourth
        // piece, which gives the date "2024/01/15". Lines with fewer than four pieces are skipped.
        const auto pieces = split(line, '.');
        if (pieces.size() <= 3) continue;
        const std::string_view date_piece = pieces[3];

        std::string dashed(date_piece);
        for (char& c : dashed)
            if (c == '-') c = '/';
        TimeMachineSnapshot snap;
        snap.date = first_chars(dashed, 10);
        snap.age_days = age_in_days(date_piece, today);
        // Snapshots from today and yesterday are not counted as cleanable, nor are those with an
        // unreadable or future date, whose age is 0.
        if (snap.age_days > 1) ++info.cleanable_count;
        info.snapshots.push_back(std::move(snap));
    }
    info.snapshot_count = static_cast<std::uint32_t>(info.snapshots.size());
    info.estimated_size_bytes = static_cast<std::uint64_t>(info.snapshots.size()) * kBytesPerSnapshot;
    return info;
}

TimeMachineInfo detect_snapshots() {
    const auto result = platform::run("tmutil", {"listlocalsnapshots", "/"});
    // Only a failure to start is handled here. The exit status is not looked at, and output
    // without snapshot lines gives an empty result as well.
    if (!result.started) return {};
    return parse_snapshot_listing(result.output, platform::now());
}

}  // namespace timemachine
