#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json.h"
#include "scanner/records.h"

using platform::Json;

TEST(JsonWriter, EscapesAndKeepsUnicode) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"a\"b\\c", R"("a\"b\\c")"},
        {"line\nfeed\ttab\r\b\f", R"("line\nfeed\ttab\r\b\f")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"Müller ✓ 日本", "\"Müller ✓ 日本\""},
        {"bad\xff\xfe", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::dump(Json(c.in)), c.out);
}

TEST(JsonWriter, NumbersAndOrder) {
    Json j = Json::object();
    j["zeta"] = 1;
    j["alpha"] = std::numeric_limits<double>::quiet_NaN();
    j["mid"] = std::numeric_limits<double>::infinity();
    j["big"] = 18446744073709551615ULL;
    j["d"] = 37.0;
    j["e"] = 0.1;
    j["none"] = platform::optional_json(std::optional<int>());
    EXPECT_EQ(platform::dump(j),
              R"({"zeta":1,"alpha":null,"mid":null,"big":18446744073709551615,"d":37.0,"e":0.1,"none":null})");
}

TEST(ScanRecordsJson, ItemKeysInDeclarationOrder) {
    scanner::ScannedItem item;
    item.path = "/home/u/a \"q\"\nb";
    item.safety = scanner::Safety::Archive;
    Json j = item;
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    const std::vector<std::string> expected = {"path",
                                               "name",
                                               "size_bytes",
                                               "category",
                                               "subcategory",
                                               "safety",
                                               "safety_score",
                                               "last_accessed_days",
                                               "description",
                                               "impact",
                                               "recovery_method",
                                               "owner",
                                               "verdict",
                                               "verdict_reason",
                                               "file_count",
                                               "largest_files",
                                               "depends_on",
                                               "clean_command",
                                               "recommendation",
                                               "action_label",
                                               "risk_level",
                                               "time_to_rebuild",
                                               "side_effects",
                                               "why_here",
                                               "reasoning",
                                               "confidence",
                                               "evidence",
                                               "why_recommended",
                                               "what_if_wrong"};
    EXPECT_EQ(keys, expected);
    std::string text = platform::dump(j);
    EXPECT_NE(text.find(R"("last_accessed_days":null)"), std::string::npos);
    EXPECT_NE(text.find(R"("safety":"Archive","safety_score":0)"), std::string::npos);
    EXPECT_NE(text.find(R"("file_count":0,"largest_files":[])"), std::string::npos);
    EXPECT_EQ(Json::parse(text)["path"], item.path);

    scanner::ScanResult empty;
    EXPECT_EQ(platform::dump(Json(empty)),
              R"({"total_bytes":0,"used_bytes":0,"free_bytes":0,"safe_recovery_bytes":0,"review_recovery_bytes":0,)"
              R"("archive_recovery_bytes":0,"categories":[],"items":[],"scan_duration_ms":0,"health_score":0,)"
              R"("health_grade":"","health_factors":[]})");
}

TEST(JsonReader, LimitsAreCheckedBeforeParsing) {
    auto refusal = [](std::string_view text, std::size_t extra_depth = 0, std::size_t extra_bytes = 0) {
        auto r = platform::parse_bounded(text, extra_depth, extra_bytes);
        auto* refused = std::get_if<platform::JsonRefusal>(&r);
        return refused ? (refused->malformed ? "malformed" : refused->text) : std::string();
    };
    const std::string deep256 = std::string(256, '[') + std::string(256, ']');
    const std::string deep257 = "[" + deep256 + "]";
    EXPECT_EQ(refusal(deep256), "");
    EXPECT_EQ(refusal(deep257), "request nested too deeply: more than 256 levels of arrays and objects");
    EXPECT_EQ(refusal(deep257, 1), "");  // an envelope's own level
    EXPECT_EQ(refusal(R"({"a":{"b":[1,{"c":[]}]}})"), "");
    // Objects count like arrays; brackets in texts, after escaped quotes too, do not count.
    EXPECT_NE(refusal(std::string(300, '{')), "");
    EXPECT_EQ(refusal("[\"\\\"" + std::string(1000, '{') + "\"]"), "");
    EXPECT_EQ(refusal("{"), "malformed");
    EXPECT_EQ(refusal("[1,]"), "malformed");

    const std::string big = "\"" + std::string(platform::kMaxJsonBytes - 2, 'a') + "\"";
    EXPECT_EQ(refusal(big), "");
    EXPECT_EQ(refusal(big + " "), "request too large: 4194305 bytes, at most 4194304 are accepted");
    EXPECT_EQ(refusal(big + " ", 0, 1), "");
}
