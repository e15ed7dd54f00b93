#pragma once
// A small RAII layer over SQLite: read-write with create, URI names, no mutex, extended
// result codes and a 5000 ms busy timeout; positional binding.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::sql {

// Errors carry SQLite's own message, which callers put into their error texts.
struct Error {
    std::string message;
};

template <class T>
using Result = std::variant<T, Error>;

class Statement;

// How long a connection waits in all for a database that another process holds busy: one
// budget for the whole connection, so that a command whose statements each meet the lock
// still gives up within it.
inline constexpr int kBusyTimeoutMs = 5000;

// Replaces the waiting between two tries on a busy database for the guard's lifetime
// (tests only): `sleep` receives the milliseconds to wait.
class ScopedBusySleep {
public:
    explicit ScopedBusySleep(std::function<void(int ms)> sleep);
    ~ScopedBusySleep();
    ScopedBusySleep(const ScopedBusySleep&) = delete;
    ScopedBusySleep& operator=(const ScopedBusySleep&) = delete;

private:
    std::function<void(int)> previous_;
};

class Database {
public:
    static Result<Database> open(const std::string& path);
    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    ~Database();

    // Runs one or more statements without results.
    std::optional<Error> exec(const std::string& sql);
    Result<Statement> prepare(const std::string& sql);
    std::int64_t last_insert_rowid() const;
    int changes() const;
    std::string last_error() const;
    sqlite3* handle() const { return db_; }

private:
    struct Waited {
        int ms = 0;
    };
    Database(sqlite3* db, std::unique_ptr<Waited> waited) : db_(db), waited_(std::move(waited)) {}
    static int on_busy(void* waited, int tries);
    sqlite3* db_ = nullptr;
    std::unique_ptr<Waited> waited_;  // what this connection has waited so far
};

class Statement {
public:
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    ~Statement();

    // Positions start at 1 (?1, ?2, ...).
    Statement& bind(int pos, std::int64_t v);
    // An unsigned count as an SQLite integer; above 2^63 - 1 it is a bind error.
    Statement& bind_u64(int pos, std::uint64_t v);
    Statement& bind(int pos, double v);
    Statement& bind(int pos, const std::string& v);
    Statement& bind_null(int pos);
    std::optional<Error> bind_error() const { return bind_error_; }

    // true: a row is ready; false: done. Error on failure.
    Result<bool> step();
    // Runs to completion (for statements without rows).
    std::optional<Error> run();
    void reset();

    std::int64_t column_int64(int col) const;
    double column_double(int col) const;
    std::string column_text(int col) const;
    bool column_is_null(int col) const;

    // Checked readers: absent unless the stored value is what the reader names, so a row
    // that another program wrote differently is left out instead of misread.
    // An integer.
    std::optional<std::int64_t> integer(int col) const;
    // An integer that is not negative.
    std::optional<std::uint64_t> count(int col) const;
    // An integer or a real, as a double.
    std::optional<double> number(int col) const;
    // Text that is valid UTF-8.
    std::optional<std::string> utf8_text(int col) const;

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    std::optional<Error> bind_error_;
};

}  // namespace platform::sql
