#include "Store.h"

#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <unordered_map>

namespace radirivo::service {

// One SQLite connection and the statements prepared on it; used by one thread at a time.
struct StoreConnection {
    sqlite3 *db = nullptr;
    std::unordered_map<const char *, sqlite3_stmt *> statements; // keyed by the SQL literal
    ~StoreConnection() {
        for (auto &[sql, stmt] : statements)
            sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
};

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

std::string nowText() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

class Statement {
public:
    // A statement prepared once per connection and kept; each use resets it.
    Statement(StoreConnection &conn, const char *sql) : db_(conn.db) {
        sqlite3_stmt *&cached = conn.statements[sql];
        if (!cached &&
            sqlite3_prepare_v3(conn.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &cached, nullptr) != SQLITE_OK)
            fail(conn.db, "prepare");
        stmt_ = cached;
    }
    ~Statement() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, const std::string &value) {
        if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            fail(db_, "bind");
        return *this;
    }
    // NULL for nothing.
    Statement &bind(int index, const std::optional<std::string> &value) {
        if (value)
            return bind(index, *value);
        if (sqlite3_bind_null(stmt_, index) != SQLITE_OK)
            fail(db_, "bind");
        return *this;
    }
    // Bytes that are not text (token hashes).
    Statement &bindBlob(int index, const std::string &value) {
        if (sqlite3_bind_blob(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            fail(db_, "bind");
        return *this;
    }
    Statement &bind(int index, long long value) {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
            fail(db_, "bind");
        return *this;
    }
    // True while a row is available.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail(db_, "step");
    }
    // Runs a statement that may violate a constraint; false on a constraint violation.
    bool run() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE || rc == SQLITE_ROW)
            return true;
        if ((rc & 0xFF) == SQLITE_CONSTRAINT)
            return false;
        fail(db_, "step");
    }
    std::string text(int col) const {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }
    long long integer(int col) const { return sqlite3_column_int64(stmt_, col); }

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// Asked inside the caller's write transaction, so the answer holds until it commits.
bool hasCategory(StoreConnection &conn, const std::string &type) {
    Statement st(conn, "SELECT 1 FROM category WHERE type = ?1");
    st.bind(1, type);
    return st.step();
}

// BEGIN IMMEDIATE takes the write lock up front, so a check-then-write sequence
// cannot interleave with another writer. The writers of one process first queue on a
// mutex: SQLite makes a writer that finds the lock taken sleep and try again, in steps
// of milliseconds, which under a burst of logins costs far more than the writes.
class WriteTransaction {
public:
    WriteTransaction(sqlite3 *db, std::mutex &writers) : writers_(writers), db_(db) {
        exec(db_, "BEGIN IMMEDIATE");
    }
    ~WriteTransaction() {
        if (!done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
        exec(db_, "COMMIT");
        done_ = true;
    }

private:
    std::lock_guard<std::mutex> writers_;
    sqlite3 *db_;
    bool done_ = false;
};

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
};

} // namespace

class Store::Lease {
public:
    explicit Lease(Store &store) : store_(store), conn_(store.acquire()) {}
    ~Lease() { store_.release(conn_); }
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    StoreConnection &conn() const { return *conn_; }
    sqlite3 *get() const { return conn_->db; }
    // Every change goes through one, so that it waits for other writers in turn.
    WriteTransaction write() const { return WriteTransaction(conn_->db, store_.writers_); }

private:
    Store &store_;
    StoreConnection *conn_;
};

Store::Store(std::filesystem::path file) : file_(std::move(file)) {
    std::unique_ptr<StoreConnection> conn(open());
    sqlite3 *db = conn->db;
    exec(db, "PRAGMA journal_mode=WAL");
    {
        WriteTransaction tx(db, writers_);
        long long schemaVersion = 0;
        {
            Statement version(*conn, "PRAGMA user_version");
            version.step();
            schemaVersion = version.integer(0);
        }
        const long long steps = std::size(kSchemaSteps);
        if (schemaVersion > steps)
            throw std::runtime_error("database " + file_.string() + " is of a newer version");
        for (long long step = schemaVersion; step < steps; ++step)
            exec(db, kSchemaSteps[step]);
        if (schemaVersion < steps)
            exec(db, ("PRAGMA user_version=" + std::to_string(steps)).c_str());
        tx.commit();
    }
    idle_.push_back(conn.release());
}

Store::~Store() {
    for (StoreConnection *conn : idle_)
        delete conn;
}

StoreConnection *Store::open() {
    auto conn = std::make_unique<StoreConnection>();
    const int rc = sqlite3_open_v2(file_.c_str(), &conn->db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string msg = conn->db ? sqlite3_errmsg(conn->db) : "out of memory";
        throw std::runtime_error("cannot open database " + file_.string() + ": " + msg);
    }
    sqlite3_busy_timeout(conn->db, 5000);
    // FULL: every commit is on disk before the reply says it was stored, so an
    // acknowledged upload survives even a power cut. (NORMAL survives the service
    // being killed; RADIRIVO_SQLITE_SYNCHRONOUS=NORMAL is there to measure the price.)
    const char *mode = std::getenv("RADIRIVO_SQLITE_SYNCHRONOUS");
    exec(conn->db, mode && std::string_view(mode) == "NORMAL"
                       ? "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON"
                       : "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON");
    return conn.release();
}

StoreConnection *Store::acquire() {
    {
        std::lock_guard lock(poolMutex_);
        if (!idle_.empty()) {
            StoreConnection *conn = idle_.back();
            idle_.pop_back();
            return conn;
        }
    }
    return open();
}

void Store::release(StoreConnection *conn) {
    std::lock_guard lock(poolMutex_);
    idle_.push_back(conn);
}

std::optional<std::string> Store::passwordHash(const std::string &user) {
    Lease db(*this);
    Statement st(db.conn(), "SELECT pwhash FROM account WHERE name = ?1");
    st.bind(1, user);
    if (!st.step())
        return std::nullopt;
    return st.text(0);
}

bool Store::addAccount(const std::string &user, const std::string &passwordHash, const AccountDetails &d) {
    Lease db(*this);
    WriteTransaction tx = db.write();
    Statement st(db.conn(),
                 "INSERT INTO account(name, pwhash, real_name, sex, age, country, addr, illness_years, "
                 "phone, email, created) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    st.bind(1, user)
        .bind(2, passwordHash)
        .bind(3, d.realName)
        .bind(4, d.sex)
        .bind(5, d.age)
        .bind(6, d.country);
    st.bind(7, d.addr).bind(8, d.illnessYears).bind(9, d.phone).bind(10, d.email).bind(11, nowText());
    if (!st.run())
        return false;
    tx.commit();
    return true;
}

bool Store::setPasswordHash(const std::string &user, const std::string &passwordHash,
                            const std::string &keepSession) {
    Lease db(*this);
    WriteTransaction tx = db.write();
    Statement st(db.conn(), "UPDATE account SET pwhash = ?2 WHERE name = ?1");
    st.bind(1, user).bind(2, passwordHash);
    st.run();
    if (sqlite3_changes(db.get()) != 1)
        return false;
    Statement others(db.conn(), "DELETE FROM session WHERE account = ?1 AND token_hash IS NOT ?2");
    others.bind(1, user).bindBlob(2, keepSession);
    others.run();
    tx.commit();
    return true;
}

bool Store::accountExists(const std::string &user) {
    Lease db(*this);
    Statement st(db.conn(), "SELECT 1 FROM account WHERE name = ?1");
    st.bind(1, user);
    return st.step();
}

void Store::addSession(const std::string &tokenHash, const std::string &user, long long expires,
                       long long now) {
    long long due = nextSweep_.load();
    if (now >= due && nextSweep_.compare_exchange_strong(due, now + kSweepSeconds))
        dropExpiredSessions(now);
    Lease db(*this);
    WriteTransaction tx = db.write();
    Statement st(db.conn(), "INSERT INTO session(token_hash, account, expires) VALUES (?1, ?2, ?3)");
    st.bindBlob(1, tokenHash).bind(2, user).bind(3, expires);
    if (!st.run())
        fail(db.get(), "add session");
    tx.commit();
}

long long Store::dropExpiredSessions(long long now) {
    Lease db(*this);
    WriteTransaction tx = db.write();
    Statement st(db.conn(), "DELETE FROM session WHERE expires <= ?1");
    st.bind(1, now);
    st.run();
    const long long dropped = sqlite3_changes(db.get());
    tx.commit();
    return dropped;
}

std::optional<std::string> Store::sessionAccount(const std::string &tokenHash, long long now) {
    Lease db(*this);
    Statement st(db.conn(), "SELECT account FROM session WHERE token_hash = ?1 AND expires > ?2");
    st.bindBlob(1, tokenHash).bind(2, now);
    if (!st.step())
        return std::nullopt;
    return st.text(0);
}

bool Store::saveUpload(const std::string &user, const std::string &fasting, const std::string &postMeal) {
    Lease db(*this);
    WriteTransaction tx = db.write();
    Statement st(db.conn(), "INSERT INTO upload(account, fasting, post_meal, uploaded) "
                            "SELECT name, ?2, ?3, ?4 FROM account WHERE name = ?1");
    st.bind(1, user).bind(2, fasting).bind(3, postMeal).bind(4, nowText());
    st.run();
    if (sqlite3_changes(db.get()) != 1)
        return false;
    tx.commit();
    return true;
}

std::optional<Upload> Store::upload(const std::string &user) {
    Lease db(*this);
    Statement st(db.conn(), "SELECT fasting, post_meal, uploaded FROM upload WHERE account = ?1 "
                            "ORDER BY id DESC LIMIT 1");
    st.bind(1, user);
    if (!st.step())
        return std::nullopt;
    return Upload{st.text(0), st.text(1), st.text(2)};
}

long long Store::uploadCount(const std::string &user) {
    Lease db(*this);
    Statement st(db.conn(), "SELECT count(*) FROM upload WHERE account = ?1");
    st.bind(1, user);
    st.step();
    return st.integer(0);
}

std::vector<Article> Store::newestArticles(const std::string &type, int limit) {
    Lease db(*this);
    Statement st(db.conn(), "SELECT id, title, url, content, type, note, insert_time, f_user FROM article "
                            "WHERE type = ?1 ORDER BY insert_time DESC, id DESC LIMIT ?2");
    st.bind(1, type).bind(2, static_cast<long long>(limit));
    std::vector<Article> out;
    while (st.step()) {
        out.push_back({st.integer(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5), st.text(6),
                       st.text(7)});
    }
    return out;
}

Store::AddArticle Store::addArticle(const Article &a) {
    Lease db(*this);
    WriteTransaction tx = db.write();
    if (!hasCategory(db.conn(), a.type))
        return AddArticle::NoSuchCategory;
    Statement st(db.conn(), "INSERT INTO article(title, url, content, type, note, insert_time, f_user) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    st.bind(1, a.title).bind(2, a.url).bind(3, a.content).bind(4, a.type).bind(5, a.note);
    st.bind(6, a.insertTime.empty() ? nowText() : a.insertTime).bind(7, a.user);
    if (!st.run())
        return AddArticle::UrlTaken;
    tx.commit();
    return AddArticle::Added;
}

Store::ChangeArticle Store::modifyArticle(const std::string &url, const std::string &type,
                                          const std::string &title, const std::optional<std::string> &owner) {
    Lease db(*this);
    WriteTransaction tx = db.write();
    if (!hasCategory(db.conn(), type))
        return ChangeArticle::NoSuchCategory;
    Statement st(db.conn(),
                 "UPDATE article SET type = ?2, title = ?3 WHERE url = ?1 AND (?4 IS NULL OR f_user = ?4)");
    st.bind(1, url).bind(2, type).bind(3, title).bind(4, owner);
    st.run();
    if (sqlite3_changes(db.get()) != 1)
        return ChangeArticle::NotFound;
    tx.commit();
    return ChangeArticle::Done;
}

bool Store::deleteArticle(const std::string &url, const std::optional<std::string> &owner) {
    Lease db(*this);
    WriteTransaction tx = db.write();
    Statement st(db.conn(), "DELETE FROM article WHERE url = ?1 AND (?2 IS NULL OR f_user = ?2)");
    st.bind(1, url).bind(2, owner);
    st.run();
    if (sqlite3_changes(db.get()) != 1)
        return false;
    tx.commit();
    return true;
}

bool Store::addCategory(const std::string &type) {
    Lease db(*this);
    WriteTransaction tx = db.write();
    Statement st(db.conn(), "INSERT INTO category(type) VALUES (?1)");
    st.bind(1, type);
    if (!st.run())
        return false;
    tx.commit();
    return true;
}

Store::DeleteCategory Store::deleteCategory(const std::string &type) {
    Lease db(*this);
    WriteTransaction tx = db.write();
    Statement used(db.conn(), "SELECT 1 FROM article WHERE type = ?1 LIMIT 1");
    used.bind(1, type);
    if (used.step())
        return DeleteCategory::HasArticles;
    Statement st(db.conn(), "DELETE FROM category WHERE type = ?1");
    st.bind(1, type);
    st.run();
    if (sqlite3_changes(db.get()) != 1)
        return DeleteCategory::NotFound;
    tx.commit();
    return DeleteCategory::Deleted;
}

Store::Summary Store::summary() {
    Lease db(*this);
    Summary out;
    Statement counts(db.conn(), "SELECT (SELECT count(*) FROM account), (SELECT count(*) FROM upload), "
                                "(SELECT count(*) FROM article)");
    counts.step();
    out.accounts = counts.integer(0);
    out.uploads = counts.integer(1);
    out.articles = counts.integer(2);
    Statement types(db.conn(), "SELECT type FROM category ORDER BY type");
    while (types.step())
        out.categories.push_back(types.text(0));
    return out;
}

long long Store::articleCount() {
    Lease db(*this);
    Statement st(db.conn(), "SELECT count(*) FROM article");
    st.step();
    return st.integer(0);
}

} // namespace radirivo::service
