// File names are bytes. Every path a reply carries, sent back as an argument, names exactly
// the file it came from: the whole road through the command handler, JSON in and out, on
// names that are not UTF-8, that look alike, or that hold direction controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "lib/commands.h"
#include "platform/entry_stat.h"
#include "platform/folders.h"
#include "platform/json.h"
#include "platform/text.h"
#include "test_support.h"

namespace {

using namespace testing_support;
using platform::Json;

// Files under test are 2 or 3 of these, so they pass the one-megabyte limit given to the
// large-file command whether it counts a megabyte as 1,000,000 or 1,048,576 bytes.
constexpr std::uint64_t MiB = 1024 * 1024;

// The bytes are what the file system holds, not text: some are not valid UTF-8, so a reply's text
// is turned back into bytes before it is compared with them.
struct Name {
    std::string bytes;
    std::uint64_t size;  // distinct within a case, so a reply's size tells which file it is
};

// The names of one case live together in one home, so two that look alike are neighbours on disk
// and a mix-up shows as the wrong size or content.
struct Case {
    const char* what;
    std::vector<Name> names;
};

const std::vector<Case>& cases() {
    // Built once, on first use, and shared by the tests. Some literals are split because a hex
    // escape takes every hex digit that follows: unsplit, \xAE before fdp.exe would be read on as
    // \xAEfd. Keep such a break wherever the next character is 0-9 or a-f in either case.
    static const std::vector<Case> table = {
        {"Latin-1 bytes", {{"caf\xE9 menu.pdf", 3 * MiB}}},
        {"a lone continuation byte", {{"x\x80y.bin", 2 * MiB}}},
        {"a real U+FFFD", {{"caf\xEF\xBF\xBD menu.pdf", 2 * MiB}}},
        {"the two side by side", {{"caf\xE9 menu.pdf", 3 * MiB}, {"caf\xEF\xBF\xBD menu.pdf", 2 * MiB}}},
        {"direction controls",
         {{"invoice\xE2\x80\xAE"
           "fdp.exe",
           2 * MiB},
          {"a\xE2\x81\xA6"
           "b\xE2\x81\xA9\xE2\x80\x8F.txt",
           3 * MiB}}},
        {"valid multibyte", {{"r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x84.pdf", 2 * MiB}}},
        // The escape's own character in a real name, beside the byte it would stand for.
        {"a name holding U+FDD0",
         {{"odd\xEF\xB7\x90"
           "E9.bin",
           2 * MiB},
          {"odd\xE9.bin", 3 * MiB}}},
    };
    return table;
}

// Valid means that the lossy conversion had nothing to replace. A name with a real U+FFFD comes
// back unchanged and counts as valid, while one with a bare \xE9 gets a replacement and so differs
// from its input.
bool valid_utf8(const std::string& bytes) { return platform::lossy_utf8(bytes) == bytes; }

// What a reply's text must be for a name: it reads back as exactly those bytes, and a name
// that is plain UTF-8 (without the escape's character) is sent as it is.
void expect_text_of(const std::string& text, const std::string& bytes, const std::string& where) {
    EXPECT_EQ(platform::name_bytes(text), bytes) << where;
    // A name holding U+FDD0 is left out of the sent-as-it-is rule: sent plainly, the real name
    // odd, U+FDD0, E9.bin would be the same text as the escaped form of odd\xE9.bin, and the two
    // files could not be told apart.
    if (valid_utf8(bytes) && bytes.find("\xEF\xB7\x90") == std::string::npos) {
        EXPECT_EQ(text, bytes) << where;
    }
}

// Runs one command through the handler and parses its answer. A refused command is recorded as a
// failure but does not stop the test, since the fatal ASSERT macros need a function returning
// void; the caller gets a null Json, which is why callers check its shape or size before indexing
// into it.
Json call(const std::string& name, Json args = Json::object()) {
    const lib::Reply reply = lib::handle_request({name, std::move(args)});
    EXPECT_TRUE(reply.ok) << name << ": " << reply.json;
    return reply.ok ? Json::parse(reply.json) : Json();
}

// A home with the case's names in Downloads, each beside a plain neighbour; a copy of each
// in a folder of that name in Documents (a duplicate, and a folder to drill into); a
// project folder and an external volume of each name.
class NamedHome {
public:
    // Members are built in this order and destroyed in reverse. The folder comes first because the
    // paths and environment values below are derived from it, and it outlives them.
    TempDir dir;
    fs::path home = dir / "home";
    ScopedEnv home_env{"HOME", home.string()};
    ScopedEnv data_env{"XDG_DATA_HOME", (dir / "data").string()};
    ScopedEnv config_env{"XDG_CONFIG_HOME", (dir / "config").string()};
    // Empty until the constructor body has worked out the replaced roots, because the values must
    // be complete when the scope object is made.
    std::optional<platform::ScopedRoots> roots;
    CannedRunner runner;
    // Holds on to the runner above, so it must be declared after it.
    platform::ScopedRunner scoped_runner{runner};

    explicit NamedHome(const Case& c) {
        // Starts from the roots in force and swaps only applications and volumes for folders
        // inside the temporary one; the other fields keep their values.
        platform::SystemRoots r = platform::roots();
        r.applications = dir / "Applications";
        r.volumes = dir / "Volumes";
        roots.emplace(r);
        // Process questions get fixed answers, so the outcome does not depend on what runs on the
        // test machine: pgrep's status 1 means no match, and ps lists launchd alone.
        runner.answer("pgrep -x Docker", "", 1);
        runner.answer("ps -axo comm", "COMM\n/sbin/launchd\n");
        // Has a size no case uses and no copy anywhere, so it cannot pass for a named file. It
        // also shows in the Downloads comparisons if a command touches the wrong entry.
        write_file(downloads() / "neighbour.bin", content('n', MiB + 7));
        // A new letter for each name keeps contents different between names, while a file and its
        // copy in Documents share theirs and are true duplicates.
        char fill = 'a';
        for (const auto& n : c.names) {
            write_file(downloads() / n.bytes, content(fill, n.size));
            write_file(copy_of(n.bytes), content(fill, n.size));
            write_file(project(n.bytes) / "package.json", "{}");
            // Sparse, so the 50,000,001 bytes are a size on paper and take next to no disk. The
            // ageing comes after both files exist, because creating or writing a file sets its
            // times to now.
            make_sparse(project(n.bytes) / "blob", 50'000'001);
            age_days(project(n.bytes) / "package.json", 400, 400);
            age_days(project(n.bytes) / "blob", 400, 400);
            fs::create_directories(dir / "Volumes" / n.bytes);
            // The folder carries the name here, and its data file is 2 MiB whatever size the case
            // gives; the scan test looks this folder up by path to read its description.
            make_sparse(home / "Library/Caches" / n.bytes / "data", 2 * MiB);
            ++fill;
        }
    }
    fs::path downloads() const { return home / "Downloads"; }
    // The name appears twice, as folder and as file: Documents/x/x for a name x. A reply's path
    // therefore has to keep the bytes right in a middle part as well as in the last one.
    fs::path copy_of(const std::string& name) const { return home / "Documents" / name / name; }
    fs::path project(const std::string& name) const { return home / "Projects" / name; }
    // Needs a size of at least 1, since the first character is overwritten. The fill letter starts
    // at the second byte.
    static std::string content(char fill, std::uint64_t size) {
        std::string s(size, fill);
        s[0] = '<';  // a file's first bytes tell the duplicate finder's first read apart
        return s;
    }
    // Every file in Downloads, by name, with its content.
    std::map<std::string, std::string> downloads_now() const {
        // Keyed by the raw file name, so comparing two of these maps shows a file that is gone,
        // added, renamed or changed. The map also sorts, as a directory is read in no fixed order.
        std::map<std::string, std::string> out;
        for (const auto& e : fs::directory_iterator(downloads())) out[e.path().filename()] = read_all(e.path());
        return out;
    }
};

// The object of `list` whose `key` reads back as `bytes`; null when there is none, and a
// failure when there are two.
const Json* find_by(const Json& list, const std::string& key, const std::string& bytes) {
    // The result points into the list, so the reply it came from must stay alive: callers keep
    // replies in named variables and do not pass a temporary.
    const Json* found = nullptr;
    for (const auto& one : list) {
        // The comparison is on bytes, not on the reply's text, so it finds the entry however the
        // name was escaped. Entries without the key are passed over.
        if (!one.is_object() || !one.contains(key) || platform::name_bytes(one[key].get<std::string>()) != bytes)
            continue;
        EXPECT_EQ(found, nullptr) << "two replies name " << bytes;
        found = &one;
    }
    return found;
}

TEST(FileNames, ScanDrillDownAndFindersNameExactlyTheirFiles) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        NamedHome h(c);
        // The replies are fetched once per case and hold every name of it together, so each lookup
        // below has to pick its file from among the look-alikes.
        const Json scan = call("scan_storage");
        const Json large = call("find_large_files", Json{{"minSizeMb", 1}});
        const Json groups = call("detect_duplicates");
        for (const auto& n : c.names) {
            const std::string path = (h.downloads() / n.bytes).native();
            const Json* item = find_by(scan["items"], "path", path);
            ASSERT_NE(item, nullptr) << "scan: " << path;
            expect_text_of((*item)["path"], path, "scan path");
            expect_text_of((*item)["name"], n.bytes, "scan name");
            EXPECT_EQ((*item)["size_bytes"], n.size);
            // The round trip itself: the text goes back to a path and the file there is measured.
            // With the two look-alikes side by side, a swap would give 2 MiB where 3 MiB is
            // expected.
            EXPECT_EQ(fs::file_size(platform::path_from_text((*item)["path"].get<std::string>())), n.size);
            // Only names that are not UTF-8 are checked for U+FFFD, since a valid name may really
            // contain that character.
            if (!valid_utf8(n.bytes)) {
                EXPECT_EQ(item->dump().find("\xEF\xBF\xBD"), std::string::npos) << "a lossy text";
            }
            // The advisor's texts quote the name as the reply names it.
            const Json* cache = find_by(scan["items"], "path", (h.home / "Library/Caches" / n.bytes).native());
            ASSERT_NE(cache, nullptr);
            EXPECT_NE((*cache)["description"].get<std::string>().find((*cache)["name"].get<std::string>()),
                      std::string::npos)
                << (*cache)["description"];

            const Json* file = find_by(large, "path", path);
            ASSERT_NE(file, nullptr) << "large files: " << path;
            expect_text_of((*file)["path"], path, "large file path");
            expect_text_of((*file)["name"], n.bytes, "large file name");
            EXPECT_EQ((*file)["size_bytes"], n.size);

            const std::string copy = h.copy_of(n.bytes).native();
            const Json* group = nullptr;
            // Groups are told apart by size, which no other name of the case shares.
            for (const auto& g : groups)
                if (g["size_bytes"] == n.size) group = &g;
            ASSERT_NE(group, nullptr) << "duplicates of " << path;
            std::vector<std::string> members;
            for (const auto& p : (*group)["paths"]) {
                members.push_back(platform::name_bytes(p.get<std::string>()));
                // The read-back half holds by construction here, as the expected bytes were just
                // read from the same text. What this adds is that a plain UTF-8 path is sent
                // unescaped.
                expect_text_of(p, members.back(), "duplicate path");
            }
            // Both sides are sorted, so the order in which a group lists its paths does not
            // matter.
            std::sort(members.begin(), members.end());
            std::vector<std::string> expected = {path, copy};
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(members, expected);
            expect_text_of((*group)["file_name"], n.bytes, "duplicate name");

            // The folder of that name, as the scan lists it, drilled into.
            const fs::path folder = h.home / "Documents" / n.bytes;
            const Json* listed = find_by(scan["items"], "path", folder.native());
            ASSERT_NE(listed, nullptr) << "scan: " << folder;
            // The path goes back exactly as the scan sent it, without being decoded first, as a
            // client would do. The folder holds one file, the copy, so one child is expected.
            const Json children = call("get_item_children", Json{{"path", (*listed)["path"]}});
            ASSERT_EQ(children.size(), 1u) << children.dump();
            expect_text_of(children[0]["path"], copy, "child path");
            expect_text_of(children[0]["name"], n.bytes, "child name");
            // A child names its parent with the same text the scan used, so the two can be matched
            // as plain strings.
            EXPECT_EQ(children[0]["subcategory"], (*listed)["path"]);
            EXPECT_EQ(children[0]["size_bytes"], n.size);
        }
    }
}

TEST(FileNames, VaultMovesRestoresAndDeletesExactlyTheNamedFile) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        NamedHome h(c);
        call("init_vault");
        const Json scan = call("scan_storage");
        // The state each round must return to. The scan's paths are reused for every name, which
        // works only because each round leaves Downloads as it found it.
        const auto before = h.downloads_now();
        for (const auto& n : c.names) {
            const std::string path = (h.downloads() / n.bytes).native();
            const Json* item = find_by(scan["items"], "path", path);
            ASSERT_NE(item, nullptr) << path;

            const Json moved =
                call("vault_move", Json{{"path", (*item)["path"]}, {"retentionDays", 14}, {"category", "Downloads"}});
            // A failed call gives null, and the const lookups below need an object.
            ASSERT_TRUE(moved.is_object());
            EXPECT_EQ(moved["original_path"], (*item)["path"]);
            expect_text_of(moved["name"], n.bytes, "vault name");
            EXPECT_EQ(moved["size_bytes"], n.size);
            // Expected contents after the move: everything as before except this one name. A
            // look-alike taken in its place would leave the wrong key behind.
            auto left = before;
            left.erase(n.bytes);
            EXPECT_EQ(h.downloads_now(), left) << "exactly the named file left";
            const fs::path entry = platform::path_from_text(moved["vault_path"].get<std::string>());
            EXPECT_EQ(read_all(entry), before.at(n.bytes));

            const Json list = call("vault_list");
            // Exactly one entry, because the previous round ended with its entry deleted for good.
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0]["original_path"], (*item)["path"]);
            EXPECT_EQ(list[0]["name"], moved["name"]);
            EXPECT_EQ(list[0]["vault_path"], moved["vault_path"]);

            call("vault_restore", Json{{"id", moved["id"]}});
            EXPECT_EQ(h.downloads_now(), before) << "it came back with its bytes";
            EXPECT_FALSE(fs::exists(entry));

            // Moved a second time, since the restore emptied the vault and the permanent delete
            // needs an entry of its own.
            const Json again =
                call("vault_move", Json{{"path", (*item)["path"]}, {"retentionDays", 14}, {"category", "Downloads"}});
            ASSERT_TRUE(again.is_object());
            EXPECT_EQ(h.downloads_now(), left);
            call("vault_delete_permanently", Json{{"id", again["id"]}});
            EXPECT_FALSE(fs::exists(platform::path_from_text(again["vault_path"].get<std::string>())));
            EXPECT_TRUE(call("vault_list").empty());
            // The permanent delete took the file, so it is written again with its old content;
            // otherwise the next name's comparison with the first snapshot would miss it.
            write_file(path, before.at(n.bytes));
        }
    }
}

TEST(FileNames, ArchiveCopiesTheNamedProjectOntoTheNamedVolume) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        NamedHome h(c);
        // Asked before any blob is cut down in the loop, while the projects still have the size
        // that makes them candidates.
        const Json candidates = call("find_archive_candidates");
        const Json volumes = call("list_volumes");
        for (const auto& n : c.names) {
            const Json* candidate = find_by(candidates, "path", h.project(n.bytes).native());
            ASSERT_NE(candidate, nullptr) << candidates.dump();
            expect_text_of((*candidate)["name"], n.bytes, "candidate name");
            const fs::path volume = h.dir / "Volumes" / n.bytes;
            const Json* listed = nullptr;
            // Volumes are plain strings, not objects with a key, so they are compared here by
            // bytes rather than through find_by.
            for (const auto& v : volumes)
                if (platform::name_bytes(v.get<std::string>()) == volume.native()) listed = &v;
            ASSERT_NE(listed, nullptr) << volumes.dump();
            expect_text_of(*listed, volume.native(), "volume");

            // A small project is enough to follow the path: the blob that made it a candidate goes.
            fs::resize_file(h.project(n.bytes) / "blob", 10);
            // Both arguments are texts taken from earlier replies, so source and destination each
            // make the round trip. The copy lands in a folder of the project's name on the volume,
            // which has the same name too.
            const Json copy =
                call("archive_project", Json{{"sourcePath", (*candidate)["path"]}, {"destinationDir", *listed}});
            expect_text_of(copy, (volume / n.bytes).native(), "archive copy");
            EXPECT_EQ(read_all(volume / n.bytes / "package.json"), "{}");
            EXPECT_EQ(fs::file_size(volume / n.bytes / "blob"), 10u);
            EXPECT_TRUE(fs::exists(h.project(n.bytes) / "package.json")) << "the source stays";
        }
    }
}

// The finders of fixed places and the health readings: each case's names as the home
// folder's own name, as applications, as a login item and as a new large file.
TEST(FileNames, FixedPlacesAndHealthReadingsNameTheirFiles) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Only the first name of a case goes into the home folder's name; it then sits in the
        // middle of every path under home, even those whose last part is plain ASCII.
        const fs::path home = dir / ("home " + c.names.front().bytes);
        ScopedEnv home_env{"HOME", home.string()};
        ScopedEnv data_env{"XDG_DATA_HOME", (dir / "data").string()};
        platform::SystemRoots r = platform::roots();
        r.applications = dir / "Applications";
        r.library = dir / "Library";
        platform::ScopedRoots roots(r);
        // One browser cache and one privacy folder are made, which is why those two replies are
        // expected to hold exactly one entry.
        make_sparse(home / "Library/Caches/Google/Chrome/data", MiB);
        make_sparse(home / "Library/Application Support/com.apple.sharedfilelist/list", 1000);
        for (const auto& n : c.names) {
            make_sparse(dir / "Applications" / (n.bytes + ".app") / "Contents/data", 100'000'001);
            // The file's content holds no label, so the name a startup item is found by below can
            // only come from the file name.
            write_file(home / "Library/LaunchAgents" / (n.bytes + ".plist"), "<plist/>");
            make_sparse(home / "Desktop" / n.bytes, 50'000'001);
        }

        const Json caches = call("detect_browser_caches");
        ASSERT_EQ(caches.size(), 1u);
        expect_text_of(caches[0]["path"], (home / "Library/Caches/Google/Chrome").native(), "browser cache");
        const Json privacy = call("scan_privacy");
        ASSERT_EQ(privacy.size(), 1u);
        expect_text_of(privacy[0]["path"], (home / "Library/Application Support/com.apple.sharedfilelist").native(),
                       "privacy");

        const Json footprints = call("analyze_app_footprints");
        // A threshold of 0 days lets bundles made a moment ago count as old.
        const Json old = call("find_old_apps", Json{{"daysThreshold", 0}});
        const Json startup = call("get_startup_items");
        const Json changed = call("what_changed_since_yesterday");
        // One file answers for the rest: whether birth times are kept depends on the file system,
        // and these files share it.
        const auto born = platform::entry_stat(home / "Desktop" / c.names.front().bytes)->birth;
        for (const auto& n : c.names) {
            const fs::path bundle = dir / "Applications" / (n.bytes + ".app");
            // Apps and startup items are looked up by the bare name, without .app or .plist, while
            // their paths keep the ending.
            const Json* footprint = find_by(footprints, "name", n.bytes);
            ASSERT_NE(footprint, nullptr) << footprints.dump();
            expect_text_of((*footprint)["name"], n.bytes, "footprint name");
            expect_text_of((*footprint)["locations"][0]["path"], bundle.native(), "footprint bundle");
            const Json* app = find_by(old, "path", bundle.native());
            ASSERT_NE(app, nullptr) << old.dump();
            expect_text_of((*app)["name"], n.bytes, "old app name");
            const Json* agent = find_by(startup, "name", n.bytes);
            ASSERT_NE(agent, nullptr) << startup.dump();
            expect_text_of((*agent)["path"], (home / "Library/LaunchAgents" / (n.bytes + ".plist")).native(),
                           "startup item");
            if (!born) continue;  // the file system keeps no birth times: no file counts as new
            const Json* file = find_by(changed["new_large_files"], "path", (home / "Desktop" / n.bytes).native());
            ASSERT_NE(file, nullptr) << changed.dump();
            expect_text_of((*file)["name"], n.bytes, "new large file");
        }
        if (born) {
            // The new files have equal sizes, so any of them may come first; the sentence must
            // quote whichever the list puts there, spelled as in the list.
            const std::string biggest = changed["new_large_files"][0]["name"];
            EXPECT_NE(changed["plain_english"].get<std::string>().find("Biggest: " + biggest + "."), std::string::npos)
                << changed["plain_english"];
        }
    }
}

}  // namespace
