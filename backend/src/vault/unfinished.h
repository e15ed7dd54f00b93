#pragma once
// Work that a kill would leave half done, recorded before it begins: a partial copy about
// to be made (a restore's, an archive's), a restore, a move that removes its source. The
// record is a file of its own in ~/.veltrane/unfinished, one JSON object a line, written to
// disk before the work it names; it goes when the work ends. The next command that finds
// no other at work (the next vault command; for partial copies also the next archive)
// finishes or removes what a record names.
#include <filesystem>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/json.h"
#include "platform/sqlite.h"

namespace vault {

class Unfinished {
public:
    // The record's first line, written at once, or (`lazy`) only once the work does what a
    // kill would leave half done (begin(), or the first partial copy). A record that cannot
    // be written leaves nothing to settle after a kill, but the work itself goes on.
    explicit Unfinished(const platform::Json& what, bool lazy = false);
    // Writes the record now, when it is not yet written.
    void begin();
    // The work ended, whichever way: the record goes.
    ~Unfinished();
    Unfinished(const Unfinished&) = delete;
    Unfinished& operator=(const Unfinished&) = delete;

    // Notes the partial copy about to be made at `partial`, before it is made.
    void note_partial(const std::filesystem::path& partial);

private:
    void write(const platform::Json& line);
    platform::Json first_;
    bool begun_ = false;
    int fd_ = -1;
    std::filesystem::path path_;
};

// Finishes or removes what the records of ended commands name, and removes the records.
// Only called while no other command is at work. `db` is the vault database when the
// caller has it open (a move is finished only with it).
void settle_unfinished(platform::sql::Database* db);

// The settling of one kind of record, beside the work it finishes.
// A restore killed once everything was back (its entry holds only folders that stand at
// the original place): the entry goes, and with it the row, as the claims are settled.
void settle_restore(const platform::Json& record);
// A move killed while it removed its source: what still matches its copy leaves the
// source, the rest stays and is noted for the vault view.
void settle_move(platform::sql::Database& db, const platform::Json& record);

// What a move that a later command finished left in place, shown by the vault view while
// its entry is in the vault: kept in ~/.veltrane/notes, one file per entry.
void keep_move_note(std::int64_t id, const std::string& original, const std::vector<std::string>& stayed);
// The notes of the entries `listed` (ids) names; the notes of entries that went are removed.
std::vector<platform::Json> move_notes(const std::unordered_set<std::int64_t>& listed);

}  // namespace vault
