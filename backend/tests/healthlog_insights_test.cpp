// Predictive insights: storage trend, CPU pattern and login items.
#include "healthlog/insights.h"
#include "healthlog_fixture.h"
#include "lib/commands.h"
#include "platform/text.h"

namespace {

using namespace healthlog_testing;

// The command as CannedRunner matches and records it: program and arguments joined by blanks,
// without shell quotes around the script.
const char* const kLoginQuery = "osascript -e tell application \"System Events\" to get the name of every login item";

// Puts title and confidence into one string, such as "6 apps launch at startup (80)", so that one
// comparison covers both along with the number and order of insights.
std::vector<std::string> titles(const std::vector<healthlog::PredictiveInsight>& list) {
    std::vector<std::string> out;
    for (const auto& i : list) out.push_back(i.title + " (" + std::to_string(i.confidence) + ")");
    return out;
}

// The runner starts without answers, which counts as a program that cannot start. Tests about
// storage and CPU therefore get no login tip unless they set an answer.
class Insights : public HealthLogTest {
protected:
    CannedRunner runner;
    // Holds a reference to the runner above, so the runner has to be declared first and outlive
    // it.
    platform::ScopedRunner scoped{runner};

    std::vector<healthlog::PredictiveInsight> get() { return healthlog::get_predictive_insights(at(kNow)); }
};

// The loss is oldest minus newest, 100 - 90 = 10 GiB, and 90 / 10 gives 9 weeks. The rows span
// three days, yet the loss is taken as the weekly figure without scaling it up.
TEST_F(Insights, WorkedExample) {
    add({row(kNow - 3 * 86400, 10, 40, 100 * kGiB), row(kNow - 86400, 10, 40, 95 * kGiB),
         row(kNow, 10, 40, 90 * kGiB)});
    EXPECT_EQ(platform::dump(platform::Json(get())),
              R"([{"insight_type":"storage_prediction","icon":"📉","title":"Storage may get tight in ~9 weeks",)"
              R"("detail":"You're using about 10.0 GB more each week. At this rate, free space will get critically )"
              R"(low.","confidence":65}])");
}

// The insight appears below 12 weeks, and its confidence is 85 at 3 weeks or fewer and 65 from 4
// on.
TEST_F(Insights, StorageTrendBoundaries) {
    // With the latest free space b and a loss of b / 11, the quotient b / (b / 11) is 11 weeks.
    // Integer division rounds the loss down, so the quotient lands on or just above the whole
    // number, not below it.
    const std::uint64_t b = 100 * kGiB;
    struct Case {
        const char* what;
        // The oldest and the newest nonzero free space inside the window. For 3 * b and b the loss
        // is 2 * b, which gives half a week and prints as 0.
        std::uint64_t a, b;
        std::vector<std::string> expected;
    } cases[] = {
        {"weeks 11", b + b / 11, b, {"Storage may get tight in ~11 weeks (65)"}},
        {"weeks 12", b + b / 12, b, {}},
        {"weeks 4", b + b / 4, b, {"Storage may get tight in ~4 weeks (65)"}},
        {"weeks 3", b + b / 3, b, {"Storage may get tight in ~3 weeks (85)"}},
        {"loss above the latest free space", 3 * b, b, {"Storage may get tight in ~0 weeks (85)"}},
        {"free space stayed equal", b, b, {}},
        {"free space rose", b, b + 1, {}},
    };
    for (const auto& c : cases) {
        // A new folder for each case, because rows left from the case before would change which
        // row is oldest.
        TempDir data;
        ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
        // Rows with 0 free bytes (as the front end records them) match neither query.
        add({row(kNow - 604801, 1, 1, 1), row(kNow - 604800, 1, 1, 0), row(kNow - 604000, 1, 1, c.a),
             row(kNow - 10, 1, 1, c.b), row(kNow, 1, 1, 0)});
        // The extra rows would spoil the result if they were read. The 1-byte row, one second too
        // old, would make free space seem to have risen, and the zero at kNow would look like a
        // full disk.
        EXPECT_EQ(titles(get()), c.expected) << c.what;
    }
    // The front end's rows alone give nothing.
    TempDir data;
    ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
    // row leaves the free space at 0 by default, so both rows are passed over.
    add({row(kNow - 100), row(kNow)});
    EXPECT_TRUE(get().empty());
}

TEST_F(Insights, CpuPattern) {
    // The 60 is the top process's own CPU; the overall figure stays at 10, so the pattern must
    // come from the process. Zero free bytes keep the storage insight out of the result.
    auto busy = [](std::uint64_t t, const std::string& app) { return row(t, 10, 40, 0, app, 60); };
    // The app's name stands quoted in the sentences (platform::quoted_name).
    const std::string xcode = platform::quoted_name("Xcode");
    // The insight needs four rows of one app, each over 50 and at most 48 hours (172800 s) old.
    // One app is chosen by count: kernel_task with five rows takes the place and yields nothing,
    // though the four of Xcode would do on their own. Mail with four also qualifies, but loses to
    // the five of Xcode.
    struct Case {
        const char* what;
        std::vector<healthlog::HealthSnapshot> rows;
        std::vector<std::string> expected;
    } cases[] = {
        {"three busy rows", {busy(kNow, "Xcode"), busy(kNow, "Xcode"), busy(kNow, "Xcode")}, {}},
        {"four busy rows",
         {busy(kNow, "Xcode"), busy(kNow, "Xcode"), busy(kNow, "Xcode"), busy(kNow - 172800, "Xcode")},
         {xcode + " regularly uses heavy CPU (72)"}},
        {"older than 48 hours",
         {busy(kNow, "Xcode"), busy(kNow, "Xcode"), busy(kNow, "Xcode"), busy(kNow - 172801, "Xcode")},
         {}},
        {"50 exactly is not busy",
         {busy(kNow, "Xcode"), busy(kNow, "Xcode"), busy(kNow, "Xcode"), row(kNow, 10, 40, 0, "Xcode", 50)},
         {}},
        {"kernel_task first hides the rest",
         {busy(1 + kNow, "kernel_task"), busy(kNow, "kernel_task"), busy(kNow, "kernel_task"),
          busy(kNow, "kernel_task"), busy(kNow, "kernel_task"), busy(kNow, "Xcode"), busy(kNow, "Xcode"),
          busy(kNow, "Xcode"), busy(kNow, "Xcode")},
         {}},
        {"the most frequent wins",
         {busy(kNow, "Mail"), busy(kNow, "Mail"), busy(kNow, "Mail"), busy(kNow, "Mail"), busy(kNow, "Xcode"),
          busy(kNow, "Xcode"), busy(kNow, "Xcode"), busy(kNow, "Xcode"), busy(kNow, "Xcode")},
         {xcode + " regularly uses heavy CPU (72)"}},
    };
    for (const auto& c : cases) {
        TempDir data;
        ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
        add(c.rows);
        EXPECT_EQ(titles(get()), c.expected) << c.what;
    }
    // Called at once, so its folder and variable are gone before the checks below; the insight is
    // returned by value and outlives them.
    auto detail = [&] {
        TempDir data;
        ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
        add({busy(kNow, "Xcode"), busy(kNow, "Xcode"), busy(kNow, "Xcode"), busy(kNow, "Xcode")});
        return get().at(0);
    }();
    EXPECT_EQ(detail.icon, "🔄");
    EXPECT_EQ(detail.detail,
              xcode +
                  " has been a top CPU consumer multiple times in the last 48 hours. This is normal if you use it "
                  "actively, but check if it's running in the background.");
}

// The log stays empty here, so the login tip is the one insight that can appear. It needs six
// names: five give nothing.
TEST_F(Insights, LoginItems) {
    struct Case {
        const char* what;
        std::optional<std::string> output;  // absent: the program cannot start
        std::vector<std::string> expected;
    } cases[] = {
        {"cannot start (as on Linux)", std::nullopt, {}},
        {"prints nothing", "", {}},
        {"five items", "A, B, C, D, E\n", {}},
        {"six items", "A, B, C, D, E, F\n", {"6 apps launch at startup (80)"}},
        {"a name holding \", \" counts twice", "A, B, C, D, Tom, Jerry\n", {"6 apps launch at startup (80)"}},
        {"Unicode white space trimmed, empty pieces dropped",
         "\u00a0\u2003A, B, , C, D, E, F\u3000\n",
         {"6 apps launch at startup (80)"}},
    };
    for (const auto& c : cases) {
        // A runner for each case keeps the call list to that case alone; it stands in for the
        // fixture's runner until the end of the loop body.
        CannedRunner r;
        // Without an answer the program counts as not started, which differs from an empty output
        // though both give no tip.
        if (c.output) r.answer(kLoginQuery, *c.output);
        platform::ScopedRunner s(r);
        EXPECT_EQ(titles(get()), c.expected) << c.what;
        // Exactly one query for each request, whether or not it could start.
        EXPECT_EQ(r.calls, std::vector<std::string>{kLoginQuery});
    }
    // The fixture's runner is in force again now that the loop's own has gone out of scope.
    runner.answer(kLoginQuery, " Mail,  Slack, Zoom, Dropbox, Spotify, Docker \n");
    auto tip = get().at(0);
    EXPECT_EQ(tip.insight_type, "startup_tip");
    EXPECT_EQ(tip.icon, "🚀");
    // Pieces are not trimmed further: " Slack" keeps its blank.
    EXPECT_EQ(tip.detail,
              "Every app that launches at login slows down your boot time. Consider removing ones you don't need "
              "immediately: Mail,  Slack, Zoom, Dropbox, Spotify, Docker");
}

TEST_F(Insights, WithoutTheSystemLoginQueryTheTipIsLeftOut) {
    // The real runner: Linux has no osascript, so it does not start.
    platform::SystemRunner real;
    platform::ScopedRunner s(real);
    // 90 GiB left and 10 lost give 9 weeks. This insight shows that a login query that cannot
    // start leaves the earlier results in place.
    add({row(kNow - 100, 1, 1, 100 * kGiB), row(kNow, 1, 1, 90 * kGiB)});
    EXPECT_EQ(titles(get()), std::vector<std::string>{"Storage may get tight in ~9 weeks (65)"});
}

TEST_F(Insights, FailuresDropWhatDependsOnThem) {
    // Six names would be enough for a tip, so its absence below comes from the query not being
    // run.
    runner.answer(kLoginQuery, "A, B, C, D, E, F");
    // An unreadable log: nothing at all, and no login query either.
    {
        TempDir data;
        ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
        // Not an SQLite header, so the file is there but cannot be used as a database.
        write_file(data.path() / "com.veltrane.app/healthlog.db", std::string(4096, 'x'));
        EXPECT_TRUE(get().empty());
        EXPECT_TRUE(runner.calls.empty());
    }
    // The CPU query cannot be prepared (a table without top_process_cpu): the storage
    // insight stays, the pattern and the login tip do not run.
    TempDir data;
    ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
    fs::create_directories(data.path() / "com.veltrane.app");
    {
        // The inner block closes this connection before get opens the same file.
        auto db = std::get<platform::sql::Database>(
            platform::sql::Database::open((data.path() / "com.veltrane.app/healthlog.db").string()));
        // The times are kNow - 400 and kNow, the sizes 100 and 90 GiB. The table has the columns
        // that the storage query and the timestamp index need, so opening the log still succeeds
        // and the first failure is the CPU query.
        ASSERT_FALSE(
            db.exec("CREATE TABLE health_snapshots (timestamp INTEGER, disk_free_bytes INTEGER, top_process TEXT);"
                    "INSERT INTO health_snapshots VALUES (1768469000, 107374182400, 'a'), "
                    "(1768469400, 96636764160, 'a')"));
    }
    // The order matters: storage, then CPU, then login items. A failed query ends the work there
    // and returns what has been gathered so far.
    EXPECT_EQ(titles(get()), std::vector<std::string>{"Storage may get tight in ~9 weeks (65)"});
    EXPECT_TRUE(runner.calls.empty());
}

// The separator is a comma followed by a blank, so the lone comma in "A,B" splits nothing. In "C,,
// D" the second comma belongs to the separator and the first stays with the name.
TEST(LoginItems, SplitAtCommaBlank) {
    EXPECT_EQ(healthlog::parse_login_items(""), std::vector<std::string>{});
    EXPECT_EQ(healthlog::parse_login_items(" \n\t"), std::vector<std::string>{});
    // Trimmed first, so a trailing ", " loses its blank and stays with the last name.
    EXPECT_EQ(healthlog::parse_login_items("A,B, C,, D, "), (std::vector<std::string>{"A,B", "C,", "D,"}));
}

}  // namespace
