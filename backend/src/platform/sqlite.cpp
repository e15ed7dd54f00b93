/*
 * Wraps SQLite connections and prepared statements in objects that own their handles and hand them
 * over when moved. Database::open gives a connection, prepare makes a Statement from it, and
 * values are bound before step or run. A failed bind is kept in the statement and comes out at the
 * next step, which lets binds be chained without checks. Waiting for locks goes through one busy
 * handler per connection, which adds up its waits in a Waited account owned by the Database.
 */
#include "platform/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "platform/text.h"

namespace platform::sql {

namespace {

// One sleep function serves the whole process. ScopedBusySleep swaps it and puts the former one
// back, so nested scopes must end in reverse order.
std::function<void(int)>& busy_sleep() {
    static std::function<void(int)> sleep = [](int ms) { sqlite3_sleep(ms); };
    return sleep;
}

}  // namespace

ScopedBusySleep::ScopedBusySleep(std::function<void(int ms)> sleep) : previous_(busy_sleep()) {
    busy_sleep() = std::move(sleep);
}
ScopedBusySleep::~ScopedBusySleep() { busy_sleep() = std::move(previous_); }

// SQLite's own timeout starts afresh at every statement, so a command of several
// statements could wait several times over; this handler keeps one account per
// connection. Short waits first, as SQLite's own handler does, so a lock held briefly
// costs little.
int Database::on_busy(void* waited, int tries) {
    static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    auto* w = static_cast<Waited*>(waited);
    const int left = kBusyTimeoutMs - w->ms;
    // Returning 0 tells SQLite to stop retrying, and the statement then fails as busy.
    if (left <= 0) return 0;
    const int step = tries < static_cast<int>(std::size(kSteps)) ? kSteps[tries] : kSteps[std::size(kSteps) - 1];
    // The last wait is cut to what remains: with 30 ms left, a step of 100 sleeps 30 and the next
    // call gives up.
    const int ms = std::min(step, left);
    busy_sleep()(ms);
    w->ms += ms;
    return 1;
}

Result<Database> Database::open(const std::string& path) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(
        path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and the message belongs
        // to it, so the text is copied before the close. A null handle leaves only the general
        // text for the code.
        Error e{db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
        if (db) sqlite3_close(db);
        return e;
    }
    sqlite3_extended_result_codes(db, 1);
    // On the heap because SQLite keeps this raw pointer: moving the Database moves the unique_ptr
    // but not the account it points to.
    auto waited = std::make_unique<Waited>();
    sqlite3_busy_handler(db, &Database::on_busy, waited.get());
    return Database(db, std::move(waited));
}

Database::Database(Database&& o) noexcept : db_(std::exchange(o.db_, nullptr)), waited_(std::move(o.waited_)) {}
Database& Database::operator=(Database&& o) noexcept {
    if (this != &o) {
        if (db_) {
            // The handler goes first, since the assignment to waited_ below frees the old account
            // while open statements may still keep the old connection alive.
            sqlite3_busy_handler(db_, nullptr, nullptr);
            sqlite3_close_v2(db_);
        }
        db_ = std::exchange(o.db_, nullptr);
        waited_ = std::move(o.waited_);
    }
    return *this;
}
Database::~Database() {
    if (!db_) return;
    // A statement left open keeps the connection until it is finalised: it must not call
    // back into the account that goes with this object.
    sqlite3_busy_handler(db_, nullptr, nullptr);
    sqlite3_close_v2(db_);
}

std::optional<Error> Database::exec(const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        Error e{msg ? msg : sqlite3_errmsg(db_)};
        sqlite3_free(msg);
        return e;
    }
    return std::nullopt;
}

Result<Statement> Database::prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    // No tail pointer is passed, so only the first statement in the text is compiled and what
    // follows it is ignored.
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
        return Error{sqlite3_errmsg(db_)};
    }
    return Statement(db_, st);
}

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Database::changes() const { return sqlite3_changes(db_); }
std::string Database::last_error() const { return sqlite3_errmsg(db_); }

Statement::Statement(Statement&& o) noexcept
    : db_(o.db_), st_(std::exchange(o.st_, nullptr)), bind_error_(std::move(o.bind_error_)) {}
Statement& Statement::operator=(Statement&& o) noexcept {
    if (this != &o) {
        if (st_) sqlite3_finalize(st_);
        db_ = o.db_;
        st_ = std::exchange(o.st_, nullptr);
        bind_error_ = std::move(o.bind_error_);
    }
    return *this;
}
Statement::~Statement() {
    if (st_) sqlite3_finalize(st_);
}

namespace {
// Keeps the first failure only. The message is copied at once because a later call on the
// connection can replace it.
void note(std::optional<Error>& slot, sqlite3* db, int rc) {
    if (rc != SQLITE_OK && !slot) slot = Error{sqlite3_errmsg(db)};
}
}  // namespace

Statement& Statement::bind(int pos, std::int64_t v) {
    note(bind_error_, db_, sqlite3_bind_int64(st_, pos, v));
    return *this;
}
Statement& Statement::bind_u64(int pos, std::uint64_t v) {
    // SQLite integers are signed: 9223372036854775808 would be stored as a negative number if it
    // were simply cast.
    if (v > static_cast<std::uint64_t>(INT64_MAX)) {
        if (!bind_error_)
            bind_error_ = Error{"value " + std::to_string(v) +
                                " is too large for an SQLite integer (at most 9223372036854775807)"};
        return *this;
    }
    return bind(pos, static_cast<std::int64_t>(v));
}
Statement& Statement::bind(int pos, double v) {
    note(bind_error_, db_, sqlite3_bind_double(st_, pos, v));
    return *this;
}
Statement& Statement::bind(int pos, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so v may be a temporary that is gone before
    // the step.
    note(bind_error_, db_, sqlite3_bind_text(st_, pos, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
}
Statement& Statement::bind_null(int pos) {
    note(bind_error_, db_, sqlite3_bind_null(st_, pos));
    return *this;
}

Result<bool> Statement::step() {
    // Stops the statement from running with a parameter that was never set, which SQLite would
    // treat as NULL.
    if (bind_error_) return *bind_error_;
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return Error{sqlite3_errmsg(db_)};
}

// Steps until the statement is done and discards any rows, or stops at the first error.
std::optional<Error> Statement::run() {
    for (;;) {
        auto r = step();
        if (auto* e = std::get_if<Error>(&r)) return *e;
        if (!std::get<bool>(r)) return std::nullopt;
    }
}

// Makes the statement ready for another round of binds. Old values are cleared too, so a parameter
// left unbound is NULL, not the previous round's value.
void Statement::reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    bind_error_.reset();
}

std::int64_t Statement::column_int64(int col) const { return sqlite3_column_int64(st_, col); }
double Statement::column_double(int col) const { return sqlite3_column_double(st_, col); }
std::string Statement::column_text(int col) const {
    const auto* p = sqlite3_column_text(st_, col);
    // The length is asked for after the text, because fetching the text may convert the value and
    // change its size. Using it keeps NUL bytes inside the text.
    int n = sqlite3_column_bytes(st_, col);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}
bool Statement::column_is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

std::optional<std::int64_t> Statement::integer(int col) const {
    // The stored type is checked first because SQLite would convert otherwise: the text "42" would
    // read as 42, and NULL as 0.
    if (sqlite3_column_type(st_, col) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(st_, col);
}

std::optional<std::uint64_t> Statement::count(int col) const {
    auto v = integer(col);
    if (!v || *v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*v);
}

std::optional<double> Statement::number(int col) const {
    int type = sqlite3_column_type(st_, col);
    // Integers count as numbers here, so a stored 3 gives 3.0, while text that looks like a number
    // is absent.
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return std::nullopt;
    return sqlite3_column_double(st_, col);
}

std::optional<std::string> Statement::utf8_text(int col) const {
    if (sqlite3_column_type(st_, col) != SQLITE_TEXT) return std::nullopt;
    std::string s = column_text(col);
    // If replacing invalid bytes changes the text, it was not valid UTF-8, and the answer is
    // absent rather than an altered string.
    if (lossy_utf8(s) != s) return std::nullopt;
    return s;
}

}  // namespace platform::sql
