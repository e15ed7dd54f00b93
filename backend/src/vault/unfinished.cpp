/*
 * Journals running work on disk and cleans up from those journals later. An Unfinished object
 * creates a record file, appends JSON lines that are synced as they are written, and deletes the
 * file in its destructor, so a record outlives its object only when the process ended abruptly.
 * settle_unfinished reads such leftovers: partial copies are removed first, then the first line
 * decides whether settle_restore or settle_move takes over. keep_move_note and move_notes use a
 * separate folder of per-entry notes, which is pruned while it is read.
 */
#include "vault/unfinished.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/tree_copy.h"
#include "vault/store.h"

namespace vault {

namespace fs = std::filesystem;

namespace {

fs::path records_dir() { return veltrane_dir() / "unfinished"; }

constexpr std::string_view kRecordSuffix = ".record";

}  // namespace

Unfinished::Unfinished(const platform::Json& what, bool lazy) : first_(what) {
    if (!lazy) begin();
}

void Unfinished::begin() {
    if (begun_) return;
    // Set before the open, so a failed attempt is not repeated: fd_ stays -1 and later writes
    // return at once.
    begun_ = true;
    static std::atomic<unsigned> serial{0};
    const fs::path dir = records_dir();
    bool made = false;
    if (!platform::entry_exists(dir)) made = !platform::make_dir(dir);
    // The serial separates records of one process and the clock separates them from a leftover
    // whose process id was reused. The second record of process 4120 is named "4120-1-", then the
    // nanoseconds, then ".record".
    path_ = dir / (std::to_string(::getpid()) + "-" + std::to_string(serial++) + "-" +
                   std::to_string(platform::wall_clock().nanoseconds) + std::string(kRecordSuffix));
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    write(first_);
    // The record's name is on disk too.
    (void)platform::flush_folder(dir);
    // A new folder's own entry lives in its parent, so without this flush a power loss could drop
    // the folder together with the record.
    if (made) (void)platform::flush_folder(veltrane_dir());
}

Unfinished::~Unfinished() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

void Unfinished::write(const platform::Json& line) {
    if (fd_ < 0) return;
    const std::string text = line.dump() + "\n";
    // A write may take fewer bytes than asked, so the loop resumes at the first unwritten one. An
    // error leaves a cut line, which read_record drops.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
    ::fdatasync(fd_);
}

void Unfinished::note_partial(const fs::path& partial) {
    begin();
    const auto folder = platform::file_id(partial.parent_path());
    if (!folder) return;  // nothing can be made there
    // The folder's device and inode go with the path, so that remove_partial can tell this folder
    // from another one later standing at the same path.
    write({{"partial", platform::path_text(partial)}, {"device", folder->device}, {"inode", folder->inode}});
}

namespace {

// A partial copy of ours that a killed command left: removed where its folder is still the
// one it was made in.
void remove_partial(const platform::Json& line) {
    // A missing key yields an empty path, which names no partial copy. A value of another kind
    // makes value() throw, which settle_unfinished catches.
    const fs::path partial = platform::path_from_text(line.value("partial", std::string()));
    if (!platform::is_partial_name(partial.filename().string())) return;
    const auto folder = platform::file_id(partial.parent_path());
    if (!folder || folder->device != line.value("device", std::uint64_t{0}) ||
        folder->inode != line.value("inode", std::uint64_t{0}))
        return;
    (void)platform::remove_tree(partial);
}

std::vector<platform::Json> read_record(const fs::path& file) {
    std::vector<platform::Json> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string text; std::getline(in, text);) {
        // A line cut short by the kill is no instruction.
        auto line = platform::Json::parse(text, nullptr, false);
        if (!line.is_discarded() && line.is_object()) lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

void settle_unfinished(platform::sql::Database* db) {
    const fs::path dir = records_dir();
    std::vector<std::string> names;
    // list_names returns something that tests true on failure, so a missing folder simply means
    // nothing to settle.
    if (platform::list_names(dir, names) || names.empty()) return;
    std::optional<platform::sql::Database> own;
    for (const auto& name : names) {
        if (name.size() <= kRecordSuffix.size() || !name.ends_with(kRecordSuffix)) continue;
        const fs::path file = dir / name;
        const auto lines = read_record(file);
        try {
            for (const auto& line : lines) {
                if (line.contains("partial")) remove_partial(line);
            }
            if (!lines.empty() && lines[0].contains("restore")) settle_restore(lines[0]);
            if (!lines.empty() && lines[0].contains("move")) {
                // The database is opened only once a move record turns up, and then kept in own
                // for the records after it.
                if (!db && !own && !db_missing()) {
                    if (auto opened = open_db(); opened.ok()) own.emplace(std::move(opened.value()));
                }
                platform::sql::Database* with = db ? db : (own ? &*own : nullptr);
                // Skips the unlink below, so the move record survives until a call that has a
                // database.
                if (!with) continue;  // kept for a vault command
                settle_move(*with, lines[0]);
            }
        } catch (const platform::Json::exception&) {
            // Not a record we wrote (its values are of other kinds): it names nothing to do,
            // and kept, it would fail every later command.
        }
        ::unlink(file.c_str());
    }
}

namespace {

fs::path notes_dir() { return veltrane_dir() / "notes"; }

// A note as keep_move_note writes it.
bool readable_note(const platform::Json& note) {
    if (!note.is_object() || !note.contains("id") || !note["id"].is_number_integer()) return false;
    const auto original = note.find("original_path");
    const auto stayed = note.find("stayed");
    if (original == note.end() || !original->is_string() || stayed == note.end() || !stayed->is_array()) return false;
    return std::all_of(stayed->begin(), stayed->end(), [](const platform::Json& p) { return p.is_string(); });
}

}  // namespace

void keep_move_note(std::int64_t id, const std::string& original, const std::vector<std::string>& stayed) {
    const fs::path dir = notes_dir();
    if (!platform::entry_exists(dir)) (void)platform::make_dir(dir);
    // Truncation makes a later note for the same id replace the earlier one.
    std::ofstream out(dir / (std::to_string(id) + ".json"), std::ios::binary | std::ios::trunc);
    out << platform::Json{{"id", id}, {"original_path", original}, {"stayed", stayed}}.dump() << "\n";
}

std::vector<platform::Json> move_notes(const std::unordered_set<std::int64_t>& listed) {
    std::vector<platform::Json> notes;
    const fs::path dir = notes_dir();
    std::vector<std::string> names;
    if (platform::list_names(dir, names)) return notes;
    for (const auto& name : names) {
        const fs::path file = dir / name;
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        auto note = platform::Json::parse(text.str(), nullptr, false);
        // Unparsable text gives a discarded value, which is no object and so fails readable_note.
        // With an empty set of ids every note is deleted, so callers must pass the complete list.
        if (!readable_note(note) || !listed.count(note["id"].get<std::int64_t>())) {
            ::unlink(file.c_str());
            continue;
        }
        notes.push_back(std::move(note));
    }
    return notes;
}

}  // namespace vault
