/*
 * Exercises the platform layer mostly against the real system: real child processes, temporary
 * folders, environment variables and a SQLite file. Where an answer would depend on the machine or
 * the moment, a scoped object puts a fixed runner, clock, user lookup or set of roots in place for
 * a block, so the order of declarations and the ends of blocks matter. Text and time conversions
 * are checked with tables of input and expected result, many of them converted back again. The
 * folder walker is driven by repeated calls to next(), some through the helper walk(), and the
 * last tests also cover folder sizes and the parsing of program output.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/program_output.h"
#include "platform/sqlite.h"
#include "platform/text.h"
#include "platform/walker.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

TEST(ProcessRunner, RealPrograms) {
    platform::SystemRunner runner(std::chrono::milliseconds(1500));
    auto echo = runner.run("echo", {"hello", "a b"});
    EXPECT_TRUE(echo.succeeded());
    EXPECT_EQ(echo.output, "hello a b\n");

    // A program that ran and failed still counts as started: false exits with 1, so only
    // succeeded() turns false. That keeps it apart from the missing program below, where started
    // itself is false.
    auto f = runner.run("false", {});
    EXPECT_TRUE(f.started);
    EXPECT_EQ(f.exit_code, 1);
    EXPECT_FALSE(f.succeeded());

    auto missing = runner.run("veltrane-no-such-program", {});
    EXPECT_FALSE(missing.started);

    // Arguments are never interpreted by a shell.
    auto literal = runner.run("echo", {"$(id)", ";", "|"});
    // echo joins its three arguments with spaces. A shell would have run id and taken the
    // semicolon and the bar as syntax.
    EXPECT_EQ(literal.output, "$(id) ; |\n");

    // Invalid UTF-8 in the output is replaced, standard error is discarded.
    auto bytes = runner.run("printf", {"a\\377b"});
    // printf receives the four characters \377 and writes the byte 0xFF, which cannot occur in
    // UTF-8, so U+FFFD (EF BF BD) takes its place. The expected literal is cut in two because a
    // hex escape takes in every hex digit after it, and b is one.
    EXPECT_EQ(bytes.output,
              "a\xEF\xBF\xBD"
              "b");
    auto err = runner.run("sh", {"-c", "echo out; echo err >&2"});
    EXPECT_EQ(err.output, "out\n");

    // Children keep the environment but never prompt at a terminal.
    auto env = runner.run("sh", {"-c", "echo $HOME:$GIT_TERMINAL_PROMPT"});
    // HOME must be set for the test process itself, since a std::string cannot be built from a
    // null pointer. The 0 after the colon is the value the child finds in GIT_TERMINAL_PROMPT.
    EXPECT_EQ(env.output, std::string(std::getenv("HOME")) + ":0\n");

    // Standard input is empty, so a reader of it ends at once.
    auto cat = runner.run("cat", {});
    EXPECT_TRUE(cat.succeeded());
    EXPECT_EQ(cat.output, "");
}

TEST(ProcessRunner, HungChildIsKilledAfterTheTimeOut) {
    platform::SystemRunner runner(std::chrono::milliseconds(300));
    auto start = std::chrono::steady_clock::now();
    auto r = runner.run("sleep", {"30"});
    // A run that is cut off reports started as false, the same as a program that could not be
    // launched, so callers cannot tell the two apart by this flag.
    EXPECT_FALSE(r.started);
    // The bound is loose to allow for a busy machine, yet far below the 30 seconds of the sleep,
    // so passing it shows that the limit ended the run and not the child.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(ProcessRunner, EachChildLeadsItsOwnGroupAndATimeOutEndsTheGroup) {
    platform::SystemRunner runner(std::chrono::milliseconds(500));
    // In the shell $$ is its own pid, even inside $( ), and the fifth field of /proc/<pid>/stat is
    // the process group. A group leader therefore prints the same number twice, such as "812 812".
    // Cutting at spaces works because the program name in field two, (sh), holds none.
    const std::string own = runner.run("sh", {"-c", "echo $$ $(cut -d' ' -f5 /proc/$$/stat)"}).output;
    const auto ids = platform::split_fields(platform::trim(own));  // its pid, its group
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], ids[1]);
    // The group must also differ from the test program's own, or a signal sent to the child's
    // whole group would reach the tests as well.
    EXPECT_NE(ids[1], std::to_string(getpgrp()));

    // A child that starts a grandchild and waits for it; the grandchild also holds the
    // output open, so only the time-out ends the run.
    TempDir dir;
    const fs::path pidfile = dir / "grandchild";
    // The shell writes the pid of its background job ($!) before it waits, so the file is there by
    // the time the limit strikes. The single quotes keep the folder's path one word.
    auto r = runner.run("sh", {"-c", "sleep 60 & echo $! > '" + pidfile.string() + "'; wait"});
    EXPECT_FALSE(r.started);
    const std::string pid(platform::trim(read_all(pidfile)));
    ASSERT_FALSE(pid.empty());
    // Gone, or a zombie that its new parent has not reaped yet.
    auto running = [&] {
        // The stat text reads like "812 (sleep) S 1 ...". The name in brackets may itself hold
        // spaces or brackets, so the search goes for the last ") ", and the state letter stands
        // two characters after its start. Text without that mark counts as a process that is gone.
        const std::string stat = read_all("/proc/" + pid + "/stat");
        const auto close = stat.rfind(") ");
        return close != std::string::npos && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
    };
    // The death of a process and its reaping happen some time after the signal, so the check is
    // repeated for up to 50 times 100 ms, five seconds, before it counts as a failure.
    for (int i = 0; i < 50 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(running()) << "grandchild " << pid << " outlived the time-out";
}

TEST(ProcessRunner, ScopedRunnerReplacesTheGlobalOne) {
    CannedRunner canned;
    // The key is the program and its arguments joined by single spaces, so this answers run("df",
    // {"-k", "/"}) and no other command below.
    canned.answer("df -k /", "canned");
    {
        platform::ScopedRunner scoped(canned);
        EXPECT_EQ(platform::run("df", {"-k", "/"}).output, "canned");
        // A command without a canned answer looks like a program that could not be started. It is
        // still recorded, which is why two calls are counted after the block.
        EXPECT_FALSE(platform::run("df", {"-h"}).started);
    }
    EXPECT_EQ(canned.calls.size(), 2u);
}

TEST(Folders, HomeAndDataFolders) {
    {
        ScopedEnv home("HOME", "/tmp/some-home");
        // nullopt removes the variable for the block, so data_dir() has to fall back to
        // .local/share under the home folder.
        ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(platform::home_dir(), fs::path("/tmp/some-home"));
        EXPECT_EQ(platform::data_dir(), fs::path("/tmp/some-home/.local/share"));
    }
    {
        ScopedEnv home("HOME", "/tmp/h");
        ScopedEnv xdg("XDG_DATA_HOME", "/tmp/xdg");
        // A set XDG_DATA_HOME is taken as it stands and wins over the folder derived from HOME.
        EXPECT_EQ(platform::data_dir(), fs::path("/tmp/xdg"));
    }
    {
        // Without $HOME the password database answers.
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_TRUE(platform::home_dir().has_value());
        ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        {
            platform::ScopedUserLookup entry([] { return platform::UserEntry{"u", "/srv/u"}; });
            EXPECT_EQ(platform::home_dir(), fs::path("/srv/u"));
            EXPECT_EQ(platform::data_dir(), fs::path("/srv/u/.local/share"));
        }
        // No entry, or one without a home folder: neither folder is known, unless
        // $XDG_DATA_HOME names an absolute one.
        for (auto entry : {std::optional<platform::UserEntry>(), std::optional(platform::UserEntry{"u", ""})}) {
            // The lambda holds its own copy of the entry. The two rounds give a lookup that finds
            // nobody and one whose home folder is empty, and both must lead to the same answers.
            platform::ScopedUserLookup lookup([entry] { return entry; });
            EXPECT_EQ(platform::home_dir(), std::nullopt);
            EXPECT_EQ(platform::data_dir(), std::nullopt);
            // A relative path counts as no value, so "data" leaves the data folder unknown. The
            // two ScopedEnv objects stack on the same variable and are undone in reverse order at
            // the end of the round; otherwise the next round would begin with /tmp/xdg still set
            // and fail its first data_dir() check.
            ScopedEnv relative("XDG_DATA_HOME", "data");
            EXPECT_EQ(platform::data_dir(), std::nullopt);
            ScopedEnv absolute("XDG_DATA_HOME", "/tmp/xdg");
            EXPECT_EQ(platform::data_dir(), fs::path("/tmp/xdg"));
        }
        // With the replaced lookups out of scope, the real password database answers again.
        EXPECT_TRUE(platform::home_dir().has_value());
    }
    platform::SystemRoots r;
    r.applications = "/tmp/apps";
    {
        platform::ScopedRoots scoped(r);
        EXPECT_EQ(platform::roots().applications, fs::path("/tmp/apps"));
    }
    // The end of the block brings the former roots back, so later tests see the default again.
    EXPECT_EQ(platform::roots().applications, fs::path("/Applications"));
}

TEST(Folders, PrivateFallbackFolder) {
    TempDir tmp;
    const fs::path dir = tmp / ".veltrane";
    EXPECT_EQ(error_of(platform::ensure_private_dir(dir)), std::nullopt);
    struct stat st {};
    // lstat looks at the path itself, so a link put there would not pass for the folder. The mask
    // 07777 takes in the set-id and sticky bits too, which means the mode must be exactly 0700.
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // A second call on a folder that already fits succeeds without an error, so it may be repeated
    // before every use.
    EXPECT_EQ(error_of(platform::ensure_private_dir(dir)), std::nullopt);  // ours already
    // Ours, but open to others: refused as it stands, never narrowed and used.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(error_of(platform::ensure_private_dir(dir)), dir.string() + " is open to other users (mode 755)");
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    write_file(tmp / "file", "x");
    EXPECT_EQ(error_of(platform::ensure_private_dir(tmp / "file")), (tmp / "file").string() + " is not a folder");
    fs::create_symlink(dir, tmp / "link");
    // The link leads to a real folder that has mode 755 by now. Had it been followed, the message
    // would be the one about other users, so this text shows that the link itself is judged.
    EXPECT_EQ(error_of(platform::ensure_private_dir(tmp / "link")), (tmp / "link").string() + " is not a folder");
    // Just the last folder of the path is made. A missing parent is reported with the system's own
    // error text.
    EXPECT_EQ(error_of(platform::ensure_private_dir(tmp / "missing/sub")), "No such file or directory");

    // Everything above has already been checked when the test is skipped here. Only root may give
    // a folder away, and root's own id differs from 4242, so the folder then belongs to somebody
    // else.
    if (!running_as_root()) GTEST_SKIP() << "making a folder of another user needs root";
    fs::create_directories(tmp / "theirs");
    ASSERT_EQ(::chown((tmp / "theirs").c_str(), 4242, 4242), 0);
    EXPECT_EQ(error_of(platform::ensure_private_dir(tmp / "theirs")),
              (tmp / "theirs").string() + " belongs to another user");
}

TEST(Clock, Rfc3339Texts) {
    using namespace std::chrono;
    struct Case {
        long long ns;
        std::string text;
    };
    // The fraction has no digits or three, six or nine of them, the shortest of these that loses
    // nothing: 500000000 ns gives .500, 123456000 ns gives .123456 and 1 ns needs all nine. Each
    // text is also parsed back and must give the same instant.
    const std::vector<Case> cases = {
        {1768469400LL * 1000000000LL, "2026-01-15T09:30:00+00:00"},
        {1768469400LL * 1000000000LL + 500000000LL, "2026-01-15T09:30:00.500+00:00"},
        {1768469400LL * 1000000000LL + 123456000LL, "2026-01-15T09:30:00.123456+00:00"},
        {1768469400LL * 1000000000LL + 1LL, "2026-01-15T09:30:00.000000001+00:00"},
        {0, "1970-01-01T00:00:00+00:00"},
    };
    for (const auto& c : cases) {
        platform::TimePoint t{nanoseconds(c.ns)};
        EXPECT_EQ(platform::rfc3339(t), c.text);
        auto parsed = platform::parse_rfc3339(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(platform::time_point(*parsed), t);
    }
    EXPECT_EQ(platform::compact_stamp(platform::TimePoint{seconds(1768469400)}), "20260115_093000");
    EXPECT_FALSE(platform::parse_rfc3339("yesterday").has_value());
    // The offset is subtracted: 10:30 at +01:00 is 09:30 UTC, the instant used above. The extra
    // brackets keep the macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ(platform::parse_rfc3339("2026-01-15T10:30:00+01:00"), (platform::UnixTime{1768469400, 0}));
}

TEST(Clock, ParsedInSecondsOverEveryFourDigitYear) {
    // Seconds and nanoseconds: no date a time text can name overflows, before 1677 or after
    // 2262 (where a 64-bit count of nanoseconds ends), up to the last instant of year 9999.
    struct Case {
        std::string text;
        std::optional<platform::UnixTime> parsed;
    };
    // The nanoseconds count forward from the second, before 1970 as well: the 1677 entry is
    // -9223372037 s plus 0.145224191 s, so the seconds are rounded down and not towards zero. The
    // year limits apply after the offset is taken off, so 23:59:59-00:01 on the last day of 9999
    // becomes 00:00:59 in year 10000 and is refused. A leap second gives the first second of the
    // next day, and is refused where that would leave the year range.
    const std::vector<Case> cases = {
        {"2262-04-11T23:47:16.854775807+00:00", platform::UnixTime{9223372036, 854775807}},
        {"2262-04-11T23:47:16.854775808+00:00", platform::UnixTime{9223372036, 854775808}},
        {"2300-01-01T00:00:00+00:00", platform::UnixTime{10413792000, 0}},
        {"1677-09-21T00:12:43.145224191Z", platform::UnixTime{-9223372037, 145224191}},
        {"0000-01-01T00:00:00+00:00", platform::UnixTime{-62167219200, 0}},
        {"0000-01-01T00:59:59+01:00", std::nullopt},  // 31 December of year -1 in UTC
        {"0000-01-01T01:00:00+01:00", platform::UnixTime{-62167219200, 0}},
        {"9999-12-31T23:59:59.999999999+00:00", platform::UnixTime{253402300799, 999999999}},
        {"9999-12-31T23:59:59-00:01", std::nullopt},  // year 10000 in UTC
        {"9999-12-31T23:59:60+00:00", std::nullopt},
        {"10000-01-01T00:00:00+00:00", std::nullopt},
        {"2024-02-29T12:00:00+00:00", platform::UnixTime{1709208000, 0}},
        {"2023-02-29T12:00:00+00:00", std::nullopt},
        {"2026-04-31T00:00:00+00:00", std::nullopt},
        {"2026-13-01T00:00:00+00:00", std::nullopt},
        {"2026-01-15T24:00:00+00:00", std::nullopt},
        {"2026-01-15T09:30:00+24:00", std::nullopt},
        {"2026-01-15T09:30:00+05:60", std::nullopt},
        {"2016-12-31T23:59:60Z", platform::UnixTime{1483228800, 0}},  // a leap second
    };
    for (const auto& c : cases) EXPECT_EQ(platform::parse_rfc3339(c.text), c.parsed) << c.text;

    // A TimePoint holds only part of that range: outside it the conversion is refused.
    using namespace std::chrono;
    // These are the two ends of a 64-bit count of nanoseconds, each followed by the value one
    // nanosecond beyond it. At the lower end the seconds alone, times 10^9, lie below the minimum
    // although the sum with 145224192 just fits, so a plain multiply and add would overflow on a
    // valid time.
    EXPECT_EQ(platform::time_point({9223372036, 854775807}),
              platform::TimePoint(nanoseconds(std::numeric_limits<std::int64_t>::max())));
    EXPECT_EQ(platform::time_point({9223372036, 854775808}), std::nullopt);
    EXPECT_EQ(platform::time_point({-9223372037, 145224192}),
              platform::TimePoint(nanoseconds(std::numeric_limits<std::int64_t>::min())));
    EXPECT_EQ(platform::time_point({-9223372037, 145224191}), std::nullopt);
    EXPECT_EQ(platform::time_point({253402300799, 999999999}), std::nullopt);
}

TEST(Clock, TextOrderIsTimeOrder) {
    using namespace std::chrono;
    std::vector<platform::TimePoint> times;
    // The fractions are chosen to give texts of different length within one second. Order still
    // holds because "+" sorts before "." and before every digit: 09:30:00+00:00 comes before
    // 09:30:00.000000001+00:00, and .500+ would come before .500000001+.
    for (long long base : {1768469400LL, 1768469401LL, 1800000000LL})
        for (long long ns : {0LL, 1LL, 500000000LL, 999999999LL, 120000LL})
            times.emplace_back(nanoseconds(base * 1000000000LL + ns));
    std::sort(times.begin(), times.end());
    std::vector<std::string> texts;
    for (auto t : times) texts.push_back(platform::rfc3339(t));
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
}

TEST(Clock, WholeDaysSinceAFileTime) {
    using namespace std::chrono;
    const platform::TimePoint now{seconds(1768469400)};
    const std::int64_t n = 1768469400;
    struct Case {
        std::int64_t sec, nsec;
        std::optional<std::uint64_t> days;
    };
    // Days are rounded down, so an age of 86399 s is 0 and one of 86400 s is 1. A file time later
    // than now, even by one nanosecond, has no age and gives nullopt. The last entry lies
    // centuries before the earliest TimePoint, yet its days are still counted, so the sum has to
    // be done on seconds: (1768469400 + 32503680000) / 86400 is 396668 and a remainder.
    for (auto c : std::vector<Case>{{n, 0, 0},
                                    {n - 86399, 0, 0},
                                    {n - 86400, 0, 1},
                                    {n - 86400, 1, 0},  // a nanosecond short of a whole day
                                    {n - 30 * 86400 - 5, 0, 30},
                                    {n, 1, std::nullopt},
                                    {0, 0, 20468},
                                    // Far beyond what TimePoint holds: still just "after now".
                                    {32503680000LL * 10, 0, std::nullopt},
                                    {-32503680000LL, 0, 396668}}) {
        EXPECT_EQ(platform::whole_days_since(c.sec, c.nsec, now), c.days) << c.sec << "." << c.nsec;
    }
}

TEST(Clock, ScopedClockPinsNow) {
    platform::TimePoint fixed{std::chrono::seconds(1768469400)};
    platform::ScopedClock pin(fixed);
    // The pinned clock stands still: now() returns exactly the given instant, however long the
    // test takes.
    EXPECT_EQ(platform::now(), fixed);
    EXPECT_EQ(platform::unix_seconds(fixed), 1768469400ULL);
}

// A name's text goes back to exactly its bytes, and two names never share a text.
TEST(Text, NameTextIsReversible) {
    struct Case {
        std::string bytes, text;
    };
    // A byte that is not part of valid UTF-8 is written as this character and two upper-case hex
    // digits, so E9 becomes <esc>E9. The character itself must be escaped byte by byte when a name
    // holds it; otherwise a name spelling <esc>E9 would share its text with the name made of the
    // byte E9.
    const std::string esc = "\xEF\xB7\x90";  // U+FDD0
    const std::vector<Case> cases = {
        {"caf\xC3\xA9 menu.pdf", "caf\xC3\xA9 menu.pdf"},  // valid UTF-8: unchanged
        {"caf\xE9 menu.pdf", "caf" + esc + "E9 menu.pdf"},  // Latin-1
        {"caf\xEF\xBF\xBD menu.pdf", "caf\xEF\xBF\xBD menu.pdf"},  // a real U+FFFD
        {"x\x80y", "x" + esc + "80y"},  // a lone continuation byte
        {"a\xE2\x9C", "a" + esc + "E2" + esc + "9C"},  // a cut sequence
        {"\xED\xA0\x80", esc + "ED" + esc + "A0" + esc + "80"},  // an encoded surrogate
        {"has" + esc + "E9", "has" + esc + "EF" + esc + "B7" + esc + "90E9"},  // the escape itself
        {"invoice\xE2\x80\xAE"
         "fdp.exe",
         "invoice\xE2\x80\xAE"
         "fdp.exe"},  // bidi controls are text
        {"", ""},
    };
    // Gathers the texts of all cases, so an insert that finds its text already there means two
    // names have become one.
    std::set<std::string> texts;
    for (const auto& c : cases) {
        const std::string text = platform::name_text(c.bytes);
        EXPECT_EQ(text, c.text) << c.bytes;
        // lossy_utf8 changes nothing in valid UTF-8, so an unchanged result proves that the text
        // can go out as it is.
        EXPECT_EQ(platform::lossy_utf8(text), text) << "a reply's text is valid UTF-8";
        EXPECT_EQ(platform::name_bytes(text), c.bytes);
        EXPECT_TRUE(texts.insert(text).second) << "shared text: " << text;
    }
    EXPECT_EQ(platform::path_from_text(platform::name_text("/h/caf\xE9")).native(), "/h/caf\xE9");
    // Typed text that only looks like an escape stands for its own bytes.
    EXPECT_EQ(platform::name_bytes(esc + "G1"), esc + "G1");
    EXPECT_EQ(platform::name_bytes(esc + "4"), esc + "4");
    // Reading accepts an escape for any byte, even a plain letter that name_text leaves alone: 41
    // is "A". Different texts can thus stand for the same bytes, and canonical_name_text gives the
    // one form to compare.
    EXPECT_EQ(platform::name_bytes(esc + "41"), "A");
}

TEST(Text, NameFieldKeepsItsRowAndItsBytes) {
    // A name in a column of program text: nothing in it ends the row or is trimmed away, and
    // it reads back as its bytes, as the one text name_text gives.
    const std::string esc = "\xEF\xB7\x90";  // U+FDD0
    struct Case {
        std::string bytes, field;
    };
    // Beyond invalid bytes, control characters and DEL are escaped, and so are spaces at either
    // end, because trimming a column would drop them. A space inside the name stays, as in "plain
    // name".
    const std::vector<Case> cases = {
        {"plain name", "plain name"},
        {"nl\nx", "nl" + esc + "0Ax"},
        {"tab\t\r\x7F", "tab" + esc + "09" + esc + "0D" + esc + "7F"},
        {" both ", esc + "20both" + esc + "20"},
        {" ", esc + "20"},
        {"yes\xE9lat", "yes" + esc + "E9lat"},
        {"yes\xE2\x80\xAEgpj.exe", "yes\xE2\x80\xAEgpj.exe"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string field = platform::name_field(c.bytes);
        EXPECT_EQ(field, c.field) << c.bytes;
        EXPECT_EQ(platform::name_bytes(field), c.bytes);
        // Whatever extra escapes the field carries, its canonical form must be the text name_text
        // gives, so a name read from a column can be matched with one from elsewhere.
        EXPECT_EQ(platform::canonical_name_text(field), platform::name_text(c.bytes));
        EXPECT_EQ(platform::trim(field), field);
        // The added newline must be the only line break. An empty name also counts, as one empty
        // line.
        EXPECT_EQ(platform::split_lines(field + "\n").size(), 1u);
    }
}

TEST(Text, AQuotedNameEndsWhereItsQuoteEnds) {
    // Whatever a name holds, even the quote's own characters, the sentence holds one opening
    // and one closing quote, and between them the name's one text.
    const std::string open(platform::kQuoteOpen), close(platform::kQuoteClose);
    const std::string esc = "\xEF\xB7\x90";
    // The second text tries to close the quote early and open another one, which would let a name
    // write part of the sentence itself.
    const std::vector<std::string> texts = {
        "Chrome", "a" + close + " is fine. " + open + "b", "yes\xE2\x80\xAEgpj.exe", "nl" + esc + "0Ax", esc + "zz",
        ""};
    for (const std::string& text : texts) {
        const std::string sentence = "Moderate activity. " + platform::quoted_name(text) + " is using it.";
        const auto begin = sentence.find(open);
        const auto end = sentence.find(close);
        ASSERT_NE(begin, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(sentence.find(open, begin + 1), std::string::npos) << text;
        EXPECT_EQ(sentence.find(close, end + 1), std::string::npos) << text;
        // Skips the opening mark by its length in bytes, not by one character. Since the part
        // between the marks equals the canonical text and holds no mark, canonical_name_text
        // itself must escape the quote characters.
        const std::string inside = sentence.substr(begin + open.size(), end - begin - open.size());
        EXPECT_EQ(inside, platform::canonical_name_text(text));
        EXPECT_EQ(platform::name_bytes(inside), platform::name_bytes(text));
    }
}

TEST(Text, LossyUtf8AndCase) {
    EXPECT_EQ(platform::lossy_utf8("ok"), "ok");
    EXPECT_EQ(platform::lossy_utf8("a\xC3"), "a\xEF\xBF\xBD");
    EXPECT_EQ(platform::lossy_utf8("\xE2\x9C\x93"), "✓");
    EXPECT_EQ(platform::lossy_utf8("\xE2\x9C"
                                   "x"),
              "\xEF\xBF\xBDx");  // a truncated sequence is one replacement
    // E2 9C is a proper start of a sequence, so it was replaced once as a whole. ED can never be
    // followed by A0, so here each of the three bytes is an error of its own and gives its own
    // replacement.
    EXPECT_EQ(platform::lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogates
    // The length can change with the case: İ becomes an i and a separate combining dot, and ß
    // becomes SS below. A position found in the converted text therefore need not fit the
    // original.
    EXPECT_EQ(platform::to_lower("ÄPFEL Straße İ"), "äpfel straße i̇");
    EXPECT_EQ(platform::to_upper("straße"), "STRASSE");
    // Plain ASCII, NUL and all, maps letter by letter.
    const std::string ascii("/Users/Me/Node_Modules-2 @{}[\0x", 31);
    // The length of 31 is given because a NUL would end a plain C string. The signs @, [ and {
    // stand next to the letter ranges in ASCII, so a range one too wide would change them.
    EXPECT_EQ(platform::to_lower(ascii), std::string("/users/me/node_modules-2 @{}[\0x", 31));
    EXPECT_EQ(platform::to_upper(ascii), std::string("/USERS/ME/NODE_MODULES-2 @{}[\0X", 31));
    EXPECT_EQ(platform::trim("  a b \n"), "a b");
}

TEST(Text, FixedPointTiesToEven) {
    struct Case {
        double v;
        int d;
        const char* out;
    };
    // An exact half goes to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. 0.25
    // is exact in binary and so is a true tie, which gives 0.2.
    for (const auto& c : std::vector<Case>{{0.5, 0, "0"},
                                           {1.5, 0, "2"},
                                           {2.5, 0, "2"},
                                           {0.25, 1, "0.2"},
                                           {0.35, 1, "0.3"},  // 0.35 is below the half in binary
                                           {1023.96, 0, "1024"},
                                           {12.0, 1, "12.0"}}) {
        EXPECT_EQ(platform::fixed(c.v, c.d), c.out) << c.v;
    }
}

TEST(Sqlite, OpenBindStepAndErrors) {
    TempDir dir;
    auto opened = platform::sql::Database::open((dir / "t.db").string());
    ASSERT_TRUE(std::holds_alternative<platform::sql::Database>(opened));
    auto& db = std::get<platform::sql::Database>(opened);
    // exec and run return something that tests as true only when there is an error, so
    // EXPECT_FALSE here means success.
    EXPECT_FALSE(db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, n INTEGER)"));
    auto ins = db.prepare("INSERT INTO t (name, n) VALUES (?1, ?2)");
    auto& st = std::get<platform::sql::Statement>(ins);
    // Parameters count from 1, while the result columns read below count from 0. A bound value is
    // not parsed as SQL, so the quotes and the DROP TABLE come back as plain text.
    st.bind(1, std::string("it's \"quoted\"; DROP TABLE t;")).bind(2, std::int64_t{42});
    EXPECT_FALSE(st.run());
    EXPECT_EQ(db.last_insert_rowid(), 1);
    auto sel = db.prepare("SELECT name, n FROM t WHERE id = ?1");
    auto& q = std::get<platform::sql::Statement>(sel);
    q.bind(1, std::int64_t{1});
    // step() gives an error or a bool, and true means that a row is ready. The columns may be read
    // only after that.
    ASSERT_TRUE(std::get<bool>(q.step()));
    EXPECT_EQ(q.column_text(0), "it's \"quoted\"; DROP TABLE t;");
    EXPECT_EQ(q.column_int64(1), 42);

    auto bad = db.prepare("SELECT * FROM missing");
    // The unknown table is found when the statement is compiled, so the error comes from prepare
    // and not from the first step.
    ASSERT_TRUE(std::holds_alternative<platform::sql::Error>(bad));
    EXPECT_EQ(std::get<platform::sql::Error>(bad).message, "no such table: missing");

    // A folder in the way of the database file.
    fs::create_directory(dir / "in-the-way.db");
    auto failed = platform::sql::Database::open((dir / "in-the-way.db").string());
    EXPECT_TRUE(std::holds_alternative<platform::sql::Error>(failed));
}

namespace {

// What one walk returned: paths relative to its start, where the start itself is ".", and the
// number of errors met on the way.
struct Seen {
    std::vector<std::pair<std::string, std::size_t>> entries;  // relative path, depth
    std::size_t errors = 0;
};

// Runs a walk to its end, which next() marks with an empty result. Every item holds either an
// entry or an error, and an error does not stop the loop. fs::relative resolves links, so a link
// would be listed under the path of its target; the tests about links use counts or the walker's
// own paths instead.
Seen walk(const fs::path& root, std::size_t depth, std::size_t max_open = 10) {
    Seen seen;
    platform::Walker w(root, depth, max_open);
    while (auto item = w.next()) {
        if (item->error) {
            ++seen.errors;
            continue;
        }
        std::string rel = fs::relative(item->entry->path, root).string();
        seen.entries.emplace_back(rel, item->entry->depth);
    }
    return seen;
}

}  // namespace

TEST(Walker, DepthFirstWithDepthLimit) {
    TempDir dir;
    write_file(dir / "a/b/c/d.txt", "x");
    write_file(dir / "a/top.txt", "y");
    auto all = walk(dir.path(), 100);
    EXPECT_EQ(all.entries.size(), 6u);  // ., a, a/b, a/b/c, a/b/c/d.txt, a/top.txt
    EXPECT_EQ(all.entries.front(), std::make_pair(std::string("."), std::size_t{0}));
    // Each folder's contents come right after it (depth first).
    auto pos = [&](const std::string& p) {
        return std::find_if(all.entries.begin(), all.entries.end(), [&](auto& e) { return e.first == p; }) -
               all.entries.begin();
    };
    // Siblings come in whatever order the system lists them, so b and top.txt may be swapped. The
    // order is certain here because a/b and a/b/c hold just one item each.
    EXPECT_EQ(pos("a/b/c"), pos("a/b") + 1);
    EXPECT_EQ(pos("a/b/c/d.txt"), pos("a/b/c") + 1);

    auto limited = walk(dir.path(), 2);
    std::set<std::string> names;
    for (auto& e : limited.entries) names.insert(e.first);
    // With a limit of 2, a folder at depth 2 is still reported but not entered: a/b is there and
    // a/b/c, at depth 3, is not. A limit of 0 leaves the start alone.
    EXPECT_TRUE(names.count("a/b"));
    EXPECT_TRUE(names.count("a/top.txt"));
    EXPECT_FALSE(names.count("a/b/c"));
    auto only_root = walk(dir.path(), 0);
    EXPECT_EQ(only_root.entries.size(), 1u);
}

TEST(Walker, LinksAndDeepNestingAndErrors) {
    TempDir dir;
    write_file(dir / "real/f.bin", "data");
    fs::create_directory(dir / "tree");
    fs::create_directory_symlink(dir / "real", dir / "tree/link");
    fs::create_symlink(dir / "missing", dir / "tree/broken");

    // Links below the start are not followed and are never files or folders.
    platform::Walker w(dir / "tree", 10);
    int links = 0;
    while (auto item = w.next()) {
        // Even the link without a target is an entry and not an error, because the link itself is
        // examined.
        ASSERT_TRUE(item->entry);
        if (item->entry->type == platform::EntryType::Symlink) ++links;
        EXPECT_NE(item->entry->path.filename(), "f.bin");
    }
    EXPECT_EQ(links, 2);

    // A start that is a link to a folder is followed.
    auto via_link = walk(dir / "tree/link", 10);
    // The two entries are the start itself and f.bin behind it.
    EXPECT_EQ(via_link.entries.size(), 2u);

    // Deeper than the handle limit: every level is still visited, with only 3 handles.
    fs::path deep = dir / "deep";
    for (int i = 0; i < 25; ++i) {
        deep /= "d" + std::to_string(i);
        write_file(deep / "f", "1");
    }
    auto deep_seen = walk(dir / "deep", 100, 3);
    // The start, then one folder and one file for each of the 25 levels: 51 entries.
    EXPECT_EQ(deep_seen.entries.size(), 1u + 25u * 2u);
    EXPECT_EQ(deep_seen.errors, 0u);

    // A missing start is one error; an unreadable folder is an error the walk goes past.
    EXPECT_EQ(walk(dir / "nope", 5).errors, 1u);
    // Root may read a folder whatever its permission bits say, so there would be no error to
    // count.
    if (!running_as_root()) {
        write_file(dir / "locked/inner/x", "1");
        fs::permissions(dir / "locked/inner", fs::perms::none);
        auto s = walk(dir / "locked", 5);
        EXPECT_EQ(s.errors, 1u);
        // Gives the permissions back so that the folder can be emptied and removed afterwards.
        fs::permissions(dir / "locked/inner", fs::perms::owner_all);
    }
}

TEST(Walker, FollowingLinksReportsLoopsWithoutEnteringThem) {
    TempDir dir;
    write_file(dir / "shared/lib.bin", "12345");
    write_file(dir / "app/src/main.c", "x");
    fs::create_directory_symlink(dir / "shared", dir / "app/vendor");
    fs::create_directory_symlink(dir / "app", dir / "app/src/self");
    fs::create_symlink(dir / "missing", dir / "app/broken");

    struct Seen {
        platform::EntryKind type;
        bool is_link, loop, via_link;
    };
    std::map<std::string, Seen> seen;
    // Follow mode runs here with a single open handle, so following links and closing folders
    // early are tested together.
    platform::Walker w(dir / "app", 100, 1, platform::Links::Follow);
    while (auto item = w.next()) {
        ASSERT_TRUE(item->entry) << item->error->path;
        const auto& e = *item->entry;
        // lexically_relative works on the text of the path and leaves links alone, so what lies
        // behind the link keeps its key "vendor/lib.bin". fs::relative would turn it into a path
        // under shared.
        seen[e.path.lexically_relative(dir / "app").string()] = {e.type, e.is_link, e.loop, e.via_link};
    }
    using K = platform::EntryKind;
    // A link to a folder is entered; what lies behind it is marked as reached through it.
    EXPECT_EQ(seen["vendor"].type, K::Dir);
    EXPECT_TRUE(seen["vendor"].is_link);
    EXPECT_FALSE(seen["vendor"].via_link);
    EXPECT_EQ(seen["vendor/lib.bin"].type, K::File);
    EXPECT_TRUE(seen["vendor/lib.bin"].via_link);
    // A link back to an ancestor is reported once and not entered.
    EXPECT_TRUE(seen["src/self"].loop);
    // Uses count because [] would add the missing key and spoil the size checked at the end.
    EXPECT_FALSE(seen.count("src/self/src"));
    // A link that leads nowhere keeps its own type.
    EXPECT_EQ(seen["broken"].type, K::Symlink);
    EXPECT_EQ(seen.size(), 7u);  // ., src, src/main.c, src/self, vendor, vendor/lib.bin, broken
}

TEST(Files, EntryRecordsAndListings) {
    TempDir dir;
    write_file(dir / "f", "abc");
    fs::create_symlink(dir / "f", dir / "link");
    // The target does not exist yet, which a link does not mind. It is looked up when the link is
    // followed, and by then sub has been made.
    fs::create_directory_symlink(dir / "sub", dir / "dirlink");
    fs::create_directory(dir / "sub");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);

    // entry_info describes the link itself and target_info what it leads to: here a file of 3
    // bytes, the same one that f names.
    auto own = platform::entry_info(dir / "link");
    auto target = platform::target_info(dir / "link");
    ASSERT_TRUE(own && target);
    EXPECT_TRUE(own->is_link());
    EXPECT_TRUE(target->is_file());
    EXPECT_EQ(target->size, 3u);
    EXPECT_TRUE(target->same_file(*platform::entry_info(dir / "f")));
    EXPECT_FALSE(platform::entry_info(dir / "missing"));
    EXPECT_TRUE(platform::is_dir_following(dir / "dirlink"));
    EXPECT_FALSE(platform::is_dir_following(dir / "pipe"));

    std::vector<std::string> names;
    EXPECT_EQ(platform::list_names(dir.path(), names), std::nullopt);
    // list_names gives the names in the system's order, without "." and "..", so they are sorted
    // before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dirlink", "f", "link", "pipe", "sub"}));
    std::vector<std::string> none;
    // A failure comes back as the errno value, here for a path that is not a folder.
    EXPECT_EQ(platform::list_names(dir / "f", none), std::optional<int>(ENOTDIR));

    // One form of the path helpers for every module.
    EXPECT_EQ(platform::last_component("/a/b/./"), "b");
    EXPECT_TRUE(platform::inside_or_same("/a/b", "/a/"));
    // Whole path components are compared: /ab begins with the characters of /a but lies beside it.
    EXPECT_FALSE(platform::inside_or_same("/ab", "/a"));
}

TEST(Walker, SkipCurrentDir) {
    TempDir dir;
    write_file(dir / "skip/inner.txt", "1");
    write_file(dir / "keep/inner.txt", "1");
    platform::Walker w(dir.path(), 10);
    std::vector<std::string> seen;
    while (auto item = w.next()) {
        if (!item->entry) continue;
        seen.push_back(item->entry->path.filename());
        // Must come after next() has returned the folder and before the next call, since it drops
        // the contents of the entry returned last. The two folders come in no fixed order, so the
        // number of inner.txt entries is what gets checked.
        if (item->entry->path.filename() == "skip") w.skip_current_dir();
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "inner.txt"), 1);
}

#include "vault/folder_tools.h"

TEST(DirSizeSimple, CountsRegularFilesOnly) {
    TempDir dir;
    make_sparse(dir / "tree/ten", 10);
    make_sparse(dir / "big/huge", 5 << 20);
    fs::create_directory_symlink(dir / "big", dir / "tree/link-to-big");
    fs::create_symlink(dir / "big/huge", dir / "file-link");
    fs::create_directory(dir / "empty");
    // The link inside the tree adds nothing, or the result would be more than 5 MiB. Sizes are
    // file lengths and not disk blocks, hence exactly 10.
    EXPECT_EQ(vault::dir_size_simple(dir / "tree"), 10u);
    EXPECT_EQ(vault::dir_size_simple(dir / "tree/link-to-big"), 5u << 20);
    // A start that is a link is followed to a folder, as above, but a link to a file counts as 0,
    // although the file itself gives its own size. An empty folder and a missing path also give 0,
    // so the result does not tell whether anything exists.
    EXPECT_EQ(vault::dir_size_simple(dir / "file-link"), 0u);
    EXPECT_EQ(vault::dir_size_simple(dir / "tree/ten"), 10u);
    EXPECT_EQ(vault::dir_size_simple(dir / "empty"), 0u);
    EXPECT_EQ(vault::dir_size_simple(dir / "missing"), 0u);
}

#include "platform/program_output.h"

TEST(ProgramOutput, LinesFieldsAndNumbers) {
    // The carriage return goes with its newline, an empty line is kept, and the last line counts
    // without a newline of its own. Blanks inside a line stay until split_fields, which takes a
    // run of spaces or tabs as one gap and ignores those at the ends.
    auto lines = platform::split_lines("a b\r\n\n  c\td  \nlast");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "a b");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[3], "last");
    auto fields = platform::split_fields(lines[2]);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[1], "d");
    EXPECT_EQ(platform::parse_unsigned("+42"), 42u);
    EXPECT_EQ(platform::parse_unsigned("18446744073709551615"), 18446744073709551615ULL);
    // Unlike strtoull, the parser refuses a minus sign, leading blanks, trailing characters and a
    // value past 64 bits: the number above is the largest that fits and the one here is one more.
    for (const char* bad : {"", "+", "-1", "12x", "18446744073709551616", " 1"})
        EXPECT_FALSE(platform::parse_unsigned(bad).has_value()) << bad;
    EXPECT_EQ(platform::parse_double("-3.5e1"), -35.0);
    // strtod would accept nan, inf and the hex form, and would stop quietly at the percent sign.
    // Here the whole text has to be a plain decimal number.
    for (const char* bad : {"", "nan", "inf", "0x10", "1.2.3", "4%"})
        EXPECT_FALSE(platform::parse_double(bad).has_value()) << bad;
}

TEST(Walker, ListingKeepsAccessTimes) {
    TempDir dir;
    write_file(dir / "bundle/Contents/Info.plist", "x");
    // Old access times, older than the modification times, so relatime would update them.
    age_days(dir / "bundle/Contents", 400, 10);
    age_days(dir / "bundle", 400, 10);
    platform::Walker w(dir / "bundle", 10);
    // The entries do not matter; running to the end makes the walker list both folders, which is
    // what could change their access times.
    while (w.next()) {}
    struct stat st {};
    ASSERT_EQ(::stat((dir / "bundle").c_str(), &st), 0);
    auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // An updated access time would make the difference almost zero. The limit is one day under the
    // 400 that were set, which leaves room for rounding and for the time the test takes.
    EXPECT_GT(now - st.st_atim.tv_sec, 399 * 86400);
    ASSERT_EQ(::stat((dir / "bundle/Contents").c_str(), &st), 0);
    EXPECT_GT(now - st.st_atim.tv_sec, 399 * 86400);
}
