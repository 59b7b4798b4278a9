// The database under the service's store: SQLite in a file of the data folder, or a
// PostgreSQL server that several service processes share. The store writes each
// statement once, with its values as ?1, ?2, ...; a backend runs it as its server
// takes it, binding the values as parameters.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace radirivo::service {

struct SqlValue {
    enum class Kind { Null, Text, Blob, Integer };
    Kind kind = Kind::Null;
    std::string bytes; // Text and Blob
    long long integer = 0;
};

struct SqlResult {
    std::vector<std::vector<std::string>> rows; // every column as text; NULL as empty
    long long changes = 0;                      // rows an INSERT, UPDATE or DELETE touched
    bool constraintViolated = false;            // the statement broke a key or a reference
};

enum class Transaction {
    Write,     // one or more changes that commit together
    Exclusive, // a check and the write that depends on it: no other such transaction runs meanwhile
};

// One connection: used by one thread at a time.
class DatabaseConnection {
public:
    virtual ~DatabaseConnection() = default;
    // Runs sql with values bound to ?1, ?2, ... in order. Throws std::runtime_error when
    // the database fails; a constraint violation is reported in the result instead.
    virtual SqlResult execute(const char *sql, const std::vector<SqlValue> &values) = 0;
    virtual void begin(Transaction kind) = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    // Inside a transaction: holds the lock of this name until the transaction ends, unless
    // another transaction holds it (false then; nothing waits). Where write transactions
    // take turns anyway (SQLite), no other can hold it.
    virtual bool tryLock(std::string_view name) = 0;
    // A connection that lost its server is not handed out again.
    virtual bool usable() const { return true; }
};

// A source of connections, shared by the request threads. Opening it creates the
// schema, or brings one written by an older version up to date.
class Database {
public:
    virtual ~Database() = default;
    virtual std::unique_ptr<DatabaseConnection> connect() = 0;
};

std::unique_ptr<Database> openSqliteDatabase(const std::filesystem::path &file);
// url: a libpq connection URI, "postgresql://user:password@host:port/database?...".
std::unique_ptr<Database> openPostgresDatabase(const std::string &url);
// Whether a --database value names a PostgreSQL server.
bool isPostgresUrl(std::string_view location);

} // namespace radirivo::service
