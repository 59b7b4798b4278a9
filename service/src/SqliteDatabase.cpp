// The embedded database: one SQLite file in WAL mode, so readers run beside one writer.
#include "Database.h"

#include <cstdlib>
#include <iterator>
#include <mutex>
#include <sqlite3.h>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace radirivo::service {
namespace {

[[noreturn]] void fail(sqlite3 *db, const char *what) {
    throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

void exec(sqlite3 *db, const char *sql) {
    char *err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error(std::string("SQL failed: ") + msg);
    }
}

// The schema grows by steps; a database records in user_version the steps it has had,
// so one written by an older version is brought up to date when it is opened.
const char *const kSchemaSteps[] = {
    // 1: accounts, the latest upload of each, categories and articles.
    R"sql(
CREATE TABLE account(
    name TEXT PRIMARY KEY,
    pwhash TEXT NOT NULL,
    real_name TEXT NOT NULL DEFAULT '', sex TEXT NOT NULL DEFAULT '', age TEXT NOT NULL DEFAULT '',
    country TEXT NOT NULL DEFAULT '', addr TEXT NOT NULL DEFAULT '', illness_years TEXT NOT NULL DEFAULT '',
    phone TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '',
    created TEXT NOT NULL);
CREATE TABLE upload(
    account TEXT PRIMARY KEY REFERENCES account(name) ON DELETE CASCADE,
    fasting TEXT NOT NULL, post_meal TEXT NOT NULL, updated TEXT NOT NULL);
CREATE TABLE category(type TEXT PRIMARY KEY);
CREATE TABLE article(
    id INTEGER PRIMARY KEY,
    title TEXT NOT NULL, url TEXT NOT NULL UNIQUE, content TEXT NOT NULL DEFAULT '',
    type TEXT NOT NULL, note TEXT NOT NULL DEFAULT '', insert_time TEXT NOT NULL, f_user TEXT NOT NULL);
CREATE INDEX article_by_type_time ON article(type, insert_time DESC, id DESC);
-- A new database starts with the three categories the clients know.
INSERT INTO category(type) VALUES ('饮食'),('运动'),('药物');
)sql",
    // 2: every upload kept with its time (the server copy is a backup: it never
    // shrinks by accident), and login sessions.
    R"sql(
ALTER TABLE upload RENAME TO upload_latest;
CREATE TABLE upload(
    id INTEGER PRIMARY KEY,
    account TEXT NOT NULL REFERENCES account(name) ON DELETE CASCADE,
    fasting TEXT NOT NULL, post_meal TEXT NOT NULL, uploaded TEXT NOT NULL);
CREATE INDEX upload_by_account ON upload(account, id);
INSERT INTO upload(account, fasting, post_meal, uploaded)
    SELECT account, fasting, post_meal, updated FROM upload_latest ORDER BY updated;
DROP TABLE upload_latest;
CREATE TABLE session(
    token_hash BLOB PRIMARY KEY,
    account TEXT NOT NULL REFERENCES account(name) ON DELETE CASCADE,
    expires INTEGER NOT NULL) WITHOUT ROWID;
CREATE INDEX session_by_expiry ON session(expires);
CREATE INDEX session_by_account ON session(account);
)sql",
    // 3: sessions without indexes beside their key. Each login writes a session, and
    // every index is one more page written; expired sessions are swept now and then
    // and a password change ends an account's sessions seldom, so both can scan.
    R"sql(
DROP INDEX session_by_expiry;
DROP INDEX session_by_account;
)sql",
    // 4: what bounds an account's cost. The generation of its password, which a change
    // moves on, also kept with each session, which counts only while the two are the
    // same: a login that checked the old password keeps no session after the change. Each
    // upload's time in seconds since 1970 (0 for those stored before), which the limit of
    // uploads a minute counts by. And the session indexes again: a login now counts its
    // account's sessions, and neither the sweep nor a password change may scan every
    // session while it holds the write lock.
    R"sql(
ALTER TABLE account ADD COLUMN password_generation INTEGER NOT NULL DEFAULT 0;
ALTER TABLE session ADD COLUMN password_generation INTEGER NOT NULL DEFAULT 0;
ALTER TABLE upload ADD COLUMN uploaded_at INTEGER NOT NULL DEFAULT 0;
CREATE INDEX session_by_expiry ON session(expires);
CREATE INDEX session_by_account ON session(account, expires);
)sql",
};

class SqliteConnection : public DatabaseConnection {
public:
    SqliteConnection(const std::filesystem::path &file, std::mutex &writers)
        : writers_(writers, std::defer_lock) {
        const int rc = sqlite3_open_v2(
            file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            const std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot open database " + file.string() + ": " + msg);
        }
        sqlite3_busy_timeout(db_, 5000);
        // FULL: every commit is on disk before the reply says it was stored, so an
        // acknowledged upload survives even a power cut. (NORMAL survives the service
        // being killed; RADIRIVO_SQLITE_SYNCHRONOUS=NORMAL is there to measure the price.)
        const char *mode = std::getenv("RADIRIVO_SQLITE_SYNCHRONOUS");
        exec(db_, mode && std::string_view(mode) == "NORMAL"
                      ? "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON"
                      : "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON");
    }
    ~SqliteConnection() override {
        for (auto &[sql, stmt] : statements_)
            sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }

    SqlResult execute(const char *sql, const std::vector<SqlValue> &values) override {
        sqlite3_stmt *stmt = prepared(sql);
        // Leaves the statement ready for its next use whichever way this ends.
        struct Reset {
            sqlite3_stmt *stmt;
            ~Reset() {
                sqlite3_reset(stmt);
                sqlite3_clear_bindings(stmt);
            }
        } reset{stmt};
        for (size_t i = 0; i < values.size(); ++i)
            bind(stmt, static_cast<int>(i + 1), values[i]);
        SqlResult result;
        const int columns = sqlite3_column_count(stmt);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            auto &row = result.rows.emplace_back(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                const auto *p = static_cast<const char *>(sqlite3_column_blob(stmt, c));
                if (p)
                    row[static_cast<size_t>(c)].assign(p, static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
            }
        }
        if (rc == SQLITE_DONE) {
            if (!sqlite3_stmt_readonly(stmt))
                result.changes = sqlite3_changes(db_);
            return result;
        }
        if ((rc & 0xFF) == SQLITE_CONSTRAINT) {
            result.constraintViolated = true;
            return result;
        }
        fail(db_, "step");
    }

    // BEGIN IMMEDIATE takes the write lock up front, so a check-then-write sequence
    // cannot interleave with another writer, and every write transaction is exclusive.
    // The writers of one process first queue on a mutex: SQLite makes a writer that
    // finds the lock taken sleep and try again, in steps of milliseconds, which under a
    // burst of logins costs far more than the writes.
    void begin(Transaction) override {
        writers_.lock();
        try {
            exec(db_, "BEGIN IMMEDIATE");
        } catch (...) {
            writers_.unlock();
            throw;
        }
    }
    void commit() override {
        exec(db_, "COMMIT");
        writers_.unlock();
    }
    void rollback() noexcept override {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        if (writers_.owns_lock())
            writers_.unlock();
    }

    bool tryLock(std::string_view) override { return true; }

    sqlite3 *handle() const { return db_; }

private:
    // Prepared once per connection and kept, keyed by the statement's literal.
    sqlite3_stmt *prepared(const char *sql) {
        sqlite3_stmt *&cached = statements_[sql];
        if (!cached &&
            sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &cached, nullptr) != SQLITE_OK)
            fail(db_, "prepare");
        return cached;
    }

    void bind(sqlite3_stmt *stmt, int index, const SqlValue &v) {
        int rc = SQLITE_OK;
        switch (v.kind) {
        case SqlValue::Kind::Null:
            rc = sqlite3_bind_null(stmt, index);
            break;
        case SqlValue::Kind::Text:
            rc = sqlite3_bind_text(stmt, index, v.bytes.data(), static_cast<int>(v.bytes.size()),
                                   SQLITE_STATIC);
            break;
        case SqlValue::Kind::Blob:
            rc = sqlite3_bind_blob(stmt, index, v.bytes.data(), static_cast<int>(v.bytes.size()),
                                   SQLITE_STATIC);
            break;
        case SqlValue::Kind::Integer:
            rc = sqlite3_bind_int64(stmt, index, v.integer);
            break;
        }
        if (rc != SQLITE_OK)
            fail(db_, "bind");
    }

    sqlite3 *db_ = nullptr;
    std::unique_lock<std::mutex> writers_;
    std::unordered_map<const char *, sqlite3_stmt *> statements_;
};

class SqliteDatabase : public Database {
public:
    explicit SqliteDatabase(std::filesystem::path file) : file_(std::move(file)) {
        SqliteConnection conn(file_, writers_);
        exec(conn.handle(), "PRAGMA journal_mode=WAL");
        conn.begin(Transaction::Exclusive);
        try {
            const long long schemaVersion =
                std::stoll(conn.execute("PRAGMA user_version", {}).rows.at(0).at(0));
            const long long steps = std::size(kSchemaSteps);
            if (schemaVersion > steps)
                throw std::runtime_error("database " + file_.string() + " is of a newer version");
            for (long long step = schemaVersion; step < steps; ++step)
                exec(conn.handle(), kSchemaSteps[step]);
            if (schemaVersion < steps)
                exec(conn.handle(), ("PRAGMA user_version=" + std::to_string(steps)).c_str());
            conn.commit();
        } catch (...) {
            conn.rollback();
            throw;
        }
    }

    std::unique_ptr<DatabaseConnection> connect() override {
        return std::make_unique<SqliteConnection>(file_, writers_);
    }

private:
    std::filesystem::path file_;
    std::mutex writers_; // one write transaction of this process at a time
};

} // namespace

std::unique_ptr<Database> openSqliteDatabase(const std::filesystem::path &file) {
    return std::make_unique<SqliteDatabase>(file);
}

} // namespace radirivo::service
