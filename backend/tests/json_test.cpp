/*
 * Pins the exact JSON text that values and scan records turn into, and the limits checked when
 * JSON is read. Small literal cases cover escaping, numbers and key order. For whole scan results,
 * fixture_item makes varied records and reference_scan builds the expected object key by key, so
 * the two texts can be compared byte for byte. A change to a record's fields or their order
 * therefore has to be made in the reference and in the key list as well. The reading tests fold
 * each outcome of parse_bounded into one string. The tests share no state and can run in any
 * order.
 */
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
    // The keys are added out of alphabetical order on purpose: the text must keep the order of
    // insertion, zeta before alpha.
    Json j = Json::object();
    j["zeta"] = 1;
    // JSON has no way to write NaN or infinity, so both come out as null.
    j["alpha"] = std::numeric_limits<double>::quiet_NaN();
    j["mid"] = std::numeric_limits<double>::infinity();
    // The largest unsigned 64-bit value must keep all its digits; a detour through double would
    // round it.
    j["big"] = 18446744073709551615ULL;
    // A whole-numbered double keeps its ".0", so a reader can still tell it from an integer.
    j["d"] = 37.0;
    j["e"] = 0.1;
    j["none"] = platform::optional_json(std::optional<int>());
    EXPECT_EQ(platform::dump(j),
              R"({"zeta":1,"alpha":null,"mid":null,"big":18446744073709551615,"d":37.0,"e":0.1,"none":null})");
}

TEST(ScanRecordsJson, ItemKeysInDeclarationOrder) {
    scanner::ScannedItem item;
    // The quotes and the line break are there for the round trip at the end of this item's checks,
    // where parsing the text must give back the same path.
    item.path = "/home/u/a \"q\"\nb";
    item.safety = scanner::Safety::Archive;
    Json j = item;
    std::vector<std::string> keys;
    // Iterating an ordered object yields the keys as they were added, so this list shows the order
    // in which they are written.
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
    // An unset optional is written as null; the key is not left out.
    EXPECT_NE(text.find(R"("last_accessed_days":null)"), std::string::npos);
    // Searching for two neighbouring pairs at once also proves that the score is written as the
    // number 0, although its type is a byte that could be taken for a character.
    EXPECT_NE(text.find(R"("safety":"Archive","safety_score":0)"), std::string::npos);
    EXPECT_NE(text.find(R"("file_count":0,"largest_files":[])"), std::string::npos);
    EXPECT_EQ(Json::parse(text)["path"], item.path);

    // A result that was never filled in still has all its keys, with zeros, empty texts and empty
    // arrays.
    scanner::ScanResult empty;
    EXPECT_EQ(platform::dump(Json(empty)),
              R"({"total_bytes":0,"used_bytes":0,"free_bytes":0,"safe_recovery_bytes":0,"review_recovery_bytes":0,)"
              R"("archive_recovery_bytes":0,"categories":[],"items":[],"scan_duration_ms":0,"health_score":0,)"
              R"("health_grade":"","health_factors":[]})");
}

namespace {

// The JSON form written the plain way, key by key into nlohmann's ordered objects: the
// reference the reply's text is held to byte for byte.
Json reference_item(const scanner::ScannedItem& v) {
    // The order of these assignments is the expected key order, since the object keeps insertion
    // order. Moving a line changes the reference text.
    Json j = Json::object();
    j["path"] = v.path;
    j["name"] = v.name;
    j["size_bytes"] = v.size_bytes;
    j["category"] = v.category;
    j["subcategory"] = v.subcategory;
    // The enum is written as its text, for example "Archive", not as its number.
    j["safety"] = scanner::safety_text(v.safety);
    j["safety_score"] = v.safety_score;
    j["last_accessed_days"] = v.last_accessed_days ? Json(*v.last_accessed_days) : Json(nullptr);
    j["description"] = v.description;
    j["impact"] = v.impact;
    j["recovery_method"] = v.recovery_method;
    j["owner"] = v.owner;
    j["verdict"] = v.verdict;
    j["verdict_reason"] = v.verdict_reason;
    j["file_count"] = v.file_count;
    j["largest_files"] = v.largest_files;
    j["depends_on"] = v.depends_on;
    j["clean_command"] = v.clean_command;
    j["recommendation"] = v.recommendation;
    j["action_label"] = v.action_label;
    j["risk_level"] = v.risk_level;
    j["time_to_rebuild"] = v.time_to_rebuild;
    j["side_effects"] = v.side_effects;
    j["why_here"] = v.why_here;
    j["reasoning"] = v.reasoning;
    j["confidence"] = v.confidence;
    j["evidence"] = v.evidence;
    j["why_recommended"] = v.why_recommended;
    j["what_if_wrong"] = v.what_if_wrong;
    return j;
}

Json reference_scan(const scanner::ScanResult& v) {
    // Used for the top-level list and for each category's own list, so an item must look the same
    // in both places. An empty list gives [] because the value starts as an array and not as null.
    auto items = [](const std::vector<scanner::ScannedItem>& list) {
        Json a = Json::array();
        for (const auto& item : list) a.push_back(reference_item(item));
        return a;
    };
    Json categories = Json::array();
    for (const auto& c : v.categories) {
        Json cj = Json::object();
        cj["name"] = c.name;
        cj["size_bytes"] = c.size_bytes;
        cj["items"] = items(c.items);
        categories.push_back(cj);
    }
    Json j = Json::object();
    j["total_bytes"] = v.total_bytes;
    j["used_bytes"] = v.used_bytes;
    j["free_bytes"] = v.free_bytes;
    j["safe_recovery_bytes"] = v.safe_recovery_bytes;
    j["review_recovery_bytes"] = v.review_recovery_bytes;
    j["archive_recovery_bytes"] = v.archive_recovery_bytes;
    j["categories"] = categories;
    j["items"] = items(v.items);
    j["scan_duration_ms"] = v.scan_duration_ms;
    j["health_score"] = v.health_score;
    j["health_grade"] = v.health_grade;
    j["health_factors"] = v.health_factors;
    return j;
}

// Builds a record whose optional and awkward parts depend on n, so that a short run of numbers
// covers the different forms: quotes, backslashes, control characters, non-ASCII text, an invalid
// byte, and set and unset fields.
scanner::ScannedItem fixture_item(int n, const std::string& category) {
    scanner::ScannedItem item;
    item.path = "/home/u/Library/" + category + "/item \"" + std::to_string(n) + "\"\\\n\t✓ Müller";
    item.name = "item " + std::to_string(n) + std::string("\x01\x1f", 2);
    // Stays at the top of the 64-bit range, where a signed or floating-point conversion would show
    // in the digits.
    item.size_bytes = 18446744073709551615ULL - static_cast<std::uint64_t>(n);
    item.category = category;
    item.subcategory = "Caches 日本";
    // Steps through the enum values 0 to 3, so four consecutive items cover each of them.
    item.safety = static_cast<scanner::Safety>(n % 4);
    item.safety_score = static_cast<std::uint8_t>(n % 11);
    // Even n leaves the optional unset and so exercises null; n = 3 gives 21 days.
    if (n % 2) item.last_accessed_days = static_cast<std::uint64_t>(n) * 7;
    item.description = "what it is";
    item.verdict = "";  // an empty text stays ""
    item.file_count = static_cast<std::uint64_t>(n) * 1000;
    // Multiples of three keep an empty list, so both [] and a filled array occur.
    if (n % 3) item.largest_files = {"a.bin — 2 MB", "b\"c — 900 KB"};
    item.depends_on = {"Xcode"};
    item.clean_command = "rm -rf \"$HOME/Library/Caches\"";
    item.reasoning = {"✗ one", "✓ two"};
    item.confidence = 99;
    item.evidence = {"⚠ three"};
    item.what_if_wrong = "bad byte \xff kept as a replacement";
    return item;
}

}  // namespace

TEST(ScanRecordsJson, ReplyIsTheKeyByKeyTextByteForByte) {
    scanner::ScanResult r;
    r.total_bytes = 500'000'000'000;
    r.used_bytes = 400'000'000'000;
    r.free_bytes = 100'000'000'000;
    r.safe_recovery_bytes = 1;
    r.review_recovery_bytes = 2;
    r.archive_recovery_bytes = 3;
    // Items 0 to 3 belong to "Developer" and 4 to 6 to "Caches". The category lists below copy the
    // same ranges, so the split at 4 has to match there.
    for (int n = 0; n < 7; ++n) r.items.push_back(fixture_item(n, n < 4 ? "Developer" : "Caches"));
    r.categories.push_back({"Developer", 10, {r.items.begin(), r.items.begin() + 4}});
    r.categories.push_back({"Caches", 5, {r.items.begin() + 4, r.items.end()}});
    // A category without items must still be written with an empty array.
    r.categories.push_back({"Empty", 0, {}});
    r.scan_duration_ms = 8421;
    r.health_score = 100;
    r.health_grade = "Excellent";
    r.health_factors = {"Disk \"nearly\" full", ""};

    const std::string want = platform::dump(reference_scan(r));
    // Written from a record kept (copied) and from one used once, as the reply uses it.
    EXPECT_EQ(platform::dump(Json(r)), want);
    // Moving may leave the source empty, so a copy is given up here; r is needed again for the
    // last check.
    scanner::ScanResult used = r;
    EXPECT_EQ(platform::dump(Json(std::move(used))), want);
    // A category converted on its own must give the same text as it has inside the full reply.
    EXPECT_EQ(platform::dump(Json(r.categories[0])), platform::dump(reference_scan(r)["categories"][0]));
}

TEST(JsonReader, LimitsAreCheckedBeforeParsing) {
    // Gives "" when the text was accepted, "malformed" when it is not valid JSON, and otherwise
    // the refusal's message. get_if returns null if the variant holds a parsed value, which is how
    // acceptance is recognised.
    auto refusal = [](std::string_view text, std::size_t extra_depth = 0, std::size_t extra_bytes = 0) {
        auto r = platform::parse_bounded(text, extra_depth, extra_bytes);
        auto* refused = std::get_if<platform::JsonRefusal>(&r);
        return refused ? (refused->malformed ? "malformed" : refused->text) : std::string();
    };
    // 256 nested arrays are the deepest input allowed without extra depth; one more pair of
    // brackets goes over the limit.
    const std::string deep256 = std::string(256, '[') + std::string(256, ']');
    const std::string deep257 = "[" + deep256 + "]";
    EXPECT_EQ(refusal(deep256), "");
    EXPECT_EQ(refusal(deep257), "request nested too deeply: more than 256 levels of arrays and objects");
    EXPECT_EQ(refusal(deep257, 1), "");  // an envelope's own level
    EXPECT_EQ(refusal(R"({"a":{"b":[1,{"c":[]}]}})"), "");
    // Objects count like arrays; brackets in texts, after escaped quotes too, do not count.
    EXPECT_NE(refusal(std::string(300, '{')), "");
    // The text starts with an escaped quote. If that were taken for the end of the string, the
    // thousand braces after it would count as nesting and the input would be refused.
    EXPECT_EQ(refusal("[\"\\\"" + std::string(1000, '{') + "\"]"), "");
    EXPECT_EQ(refusal("{"), "malformed");
    EXPECT_EQ(refusal("[1,]"), "malformed");

    // Two quotes and kMaxJsonBytes - 2 letters make exactly 4194304 bytes, the most that is
    // accepted. One trailing space, harmless as JSON, is enough for a refusal unless the caller
    // allows an extra byte.
    const std::string big = "\"" + std::string(platform::kMaxJsonBytes - 2, 'a') + "\"";
    EXPECT_EQ(refusal(big), "");
    EXPECT_EQ(refusal(big + " "), "request too large: 4194305 bytes, at most 4194304 are accepted");
    EXPECT_EQ(refusal(big + " ", 0, 1), "");
}
