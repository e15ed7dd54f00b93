#pragma once
// Several running copies of the application share one vault. A command claims the row of
// an entry before it acts on the entry: one statement turns the row's id negative, so that
// a second command finds no such item, and the command ends its claim by putting the id
// back or by deleting the row. While a command runs it holds a shared lock on the data
// folder; a command that finds nobody else holding it first settles the claims of commands
// that ended without finishing (killed, crashed): a row whose entry is gone goes, every
// other claim is given back so that its entry is listed and reachable again, and partial
// copies left in the vault folder go.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/result.h"
#include "platform/sqlite.h"

namespace vault {

class Session {
public:
    // Takes the lock and opens the vault database; "Failed to open DB: {}" otherwise.
    static platform::Result<Session> open();
    platform::sql::Database& db() { return db_; }

    // A row of an ended command that opening the session removed, its entry being gone.
    struct Dropped {
        std::int64_t id;
        std::string original_path;
    };
    const std::vector<Dropped>& dropped() const { return dropped_; }

private:
    Session(std::unique_ptr<platform::FolderLock> lock, platform::sql::Database db, std::vector<Dropped> dropped)
        : lock_(std::move(lock)), db_(std::move(db)), dropped_(std::move(dropped)) {}
    std::unique_ptr<platform::FolderLock> lock_;
    platform::sql::Database db_;
    std::vector<Dropped> dropped_;
};

// For a command that answers without the database (there is none yet): what the records
// of killed commands name (an archive's partial copy) is settled all the same, when no
// other command is at work.
void settle_without_database();

// Claims the row `id` (a positive id): true when claimed, false when no unclaimed row has
// that id; the library's error text otherwise.
platform::Result<bool> claim(platform::sql::Database& db, std::int64_t id);
// Gives the claim back: the row is listed and reachable again. False when it could not be
// given back now (it is given back with the claims of ended commands then).
bool release(platform::sql::Database& db, std::int64_t id);
// Removes the claimed row; the library's error text otherwise.
platform::Result<void> drop_claimed(platform::sql::Database& db, std::int64_t id);
// Records what the claimed row's entry holds now.
void resize_claimed(platform::sql::Database& db, std::int64_t id, std::uint64_t size);

}  // namespace vault
