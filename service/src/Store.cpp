/*
 * Keeps accounts, login sessions, uploads, articles and categories in a database reached through
 * pooled connections. Each public method takes a Lease, which borrows an idle connection or opens
 * a new one and returns it when the method ends, and a cap on open connections can hold callers
 * back until one is returned. Query binds positional values and runs one statement on the leased
 * connection. TransactionScope begins a transaction and rolls it back unless commit() is reached,
 * so every early return discards what the method wrote.
 */
#include "Store.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace radirivo::service {
namespace {

// Local time as "YYYY-MM-DD HH:MM:SS", 19 characters; this is the text form stored in the created,
// uploaded and insert_time columns.
std::string nowText(std::time_t t = std::time(nullptr)) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// One statement with its values, run on one connection.
class Query {
public:
    Query(DatabaseConnection &conn, const char *sql) : conn_(conn), sql_(sql) {}

    // Indexes are 1-based, matching the ?1, ?2 placeholders in the SQL.
    Query &bind(int index, const std::string &value) { return set(index, {SqlValue::Kind::Text, value, 0}); }
    // NULL for nothing.
    Query &bind(int index, const std::optional<std::string> &value) {
        return value ? bind(index, *value) : set(index, {});
    }
    // Bytes that are not text (token hashes).
    Query &bindBlob(int index, const std::string &value) {
        return set(index, {SqlValue::Kind::Blob, value, 0});
    }
    Query &bind(int index, long long value) { return set(index, {SqlValue::Kind::Integer, {}, value}); }

    // Throws when the statement breaks a constraint; run() reports that instead.
    SqlResult rows() {
        SqlResult result = run();
        if (result.constraintViolated)
            throw std::runtime_error(std::string("constraint violated: ") + sql_);
        return result;
    }
    // Reports a broken constraint in the result rather than throwing, for callers that treat a
    // duplicate as an expected answer.
    SqlResult run() { return conn_.execute(sql_, values_); }
    bool any() { return !rows().rows.empty(); }
    // The first column of the first row as an integer; .at() throws std::out_of_range when there
    // is no row.
    long long number() { return std::stoll(rows().rows.at(0).at(0)); }

private:
    // Grows the value list up to index so binds can come in any order; for example, bind(3, …) on
    // an empty list makes three slots and fills the third, leaving the first two default.
    Query &set(int index, SqlValue value) {
        if (values_.size() < static_cast<size_t>(index))
            values_.resize(static_cast<size_t>(index));
        values_[static_cast<size_t>(index - 1)] = std::move(value);
        return *this;
    }

    DatabaseConnection &conn_;
    const char *sql_;
    std::vector<SqlValue> values_;
};

// Rolls back unless committed.
class TransactionScope {
public:
    // If begin() throws, the constructor does not finish and the destructor never runs, so no
    // rollback is attempted.
    TransactionScope(DatabaseConnection &conn, Transaction kind) : conn_(conn) { conn_.begin(kind); }
    ~TransactionScope() {
        if (!done_)
            conn_.rollback();
    }
    TransactionScope(const TransactionScope &) = delete;
    TransactionScope &operator=(const TransactionScope &) = delete;
    // If conn_.commit() throws, done_ stays false and the destructor rolls back.
    void commit() {
        conn_.commit();
        done_ = true;
    }

private:
    DatabaseConnection &conn_;
    bool done_ = false;
};

// Asked inside the caller's exclusive transaction, so the answer holds until it commits.
bool hasCategory(DatabaseConnection &conn, const std::string &type) {
    return Query(conn, "SELECT 1 FROM category WHERE type = ?1").bind(1, type).any();
}

} // namespace

// Each method declares its Lease before its TransactionScope, so the scope is destroyed first and
// any rollback runs before the connection goes back to the pool.
class Store::Lease {
public:
    explicit Lease(Store &store) : store_(store), conn_(store.acquire()) {}
    ~Lease() { store_.release(std::move(conn_)); }
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    DatabaseConnection &conn() const { return *conn_; }
    Query query(const char *sql) const { return Query(*conn_, sql); }

private:
    Store &store_;
    std::unique_ptr<DatabaseConnection> conn_;
};

Store::Store(const std::filesystem::path &file) : Store(openSqliteDatabase(file)) {}

// A maxConnections of 0 means no cap: no semaphore is made and acquire() never waits.
Store::Store(std::unique_ptr<Database> database, unsigned maxConnections) : database_(std::move(database)) {
    if (maxConnections > 0)
        connectionSlots_ = std::make_unique<std::counting_semaphore<>>(maxConnections);
}

Store::~Store() = default;

// Waits for a slot, then reuses the most recently returned idle connection, and otherwise opens a
// new one after letting go of the pool mutex. If connecting throws, the slot is given back so
// taken and freed slots stay matched.
std::unique_ptr<DatabaseConnection> Store::acquire() {
    if (connectionSlots_)
        connectionSlots_->acquire();
    try {
        {
            std::lock_guard lock(poolMutex_);
            if (!idle_.empty()) {
                auto conn = std::move(idle_.back());
                idle_.pop_back();
                return conn;
            }
        }
        return database_->connect();
    } catch (...) {
        if (connectionSlots_)
            connectionSlots_->release();
        throw;
    }
}

// A null connection, or one that reports itself unusable, is destroyed here instead of being
// pooled; the slot is freed either way.
void Store::release(std::unique_ptr<DatabaseConnection> conn) {
    if (conn && conn->usable()) {
        std::lock_guard lock(poolMutex_);
        idle_.push_back(std::move(conn));
    }
    if (connectionSlots_)
        connectionSlots_->release();
}

// Returns the hash and the password generation; a login passes that generation on to addSession.
std::optional<Credentials> Store::credentials(const std::string &user) {
    Lease db(*this);
    auto rows =
        db.query("SELECT pwhash, password_generation FROM account WHERE name = ?1").bind(1, user).rows().rows;
    if (rows.empty())
        return std::nullopt;
    return Credentials{std::move(rows[0][0]), std::stoll(rows[0][1])};
}

// A name that is already taken breaks the primary key, and the method returns false without
// committing.
bool Store::addAccount(const std::string &user, const std::string &passwordHash, const AccountDetails &d) {
    Lease db(*this);
    TransactionScope tx(db.conn(), Transaction::Write);
    Query st =
        db.query("INSERT INTO account(name, pwhash, real_name, sex, age, country, addr, illness_years, "
                 "phone, email, created) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    st.bind(1, user)
        .bind(2, passwordHash)
        .bind(3, d.realName)
        .bind(4, d.sex)
        .bind(5, d.age)
        .bind(6, d.country);
    st.bind(7, d.addr).bind(8, d.illnessYears).bind(9, d.phone).bind(10, d.email).bind(11, nowText());
    if (st.run().constraintViolated)
        return false;
    tx.commit();
    return true;
}

// Moves the password generation on, keeps only keepSession alive by giving it the new generation,
// and deletes every other session of the account. The session update must come after the account
// update so its subquery reads the new value. For example, with generation 3 raised to 4, the kept
// session is set to 4. An unknown user changes no row and returns false with nothing written.
bool Store::setPasswordHash(const std::string &user, const std::string &passwordHash,
                            const std::string &keepSession) {
    Lease db(*this);
    TransactionScope tx(db.conn(), Transaction::Write);
    if (db.query(
              "UPDATE account SET pwhash = ?2, password_generation = password_generation + 1 WHERE name = ?1")
            .bind(1, user)
            .bind(2, passwordHash)
            .rows()
            .changes != 1)
        return false;
    db.query(
          "UPDATE session SET password_generation = "
          "(SELECT password_generation FROM account WHERE name = ?1) WHERE account = ?1 AND token_hash = ?2")
        .bind(1, user)
        .bindBlob(2, keepSession)
        .rows();
    db.query("DELETE FROM session WHERE account = ?1 AND token_hash IS DISTINCT FROM ?2")
        .bind(1, user)
        .bindBlob(2, keepSession)
        .rows();
    tx.commit();
    return true;
}

bool Store::accountExists(const std::string &user) {
    Lease db(*this);
    return db.query("SELECT 1 FROM account WHERE name = ?1").bind(1, user).any();
}

// Only the caller whose compare_exchange moves nextSweep_ on runs the sweep; the others continue
// without waiting. The sweep's own lease is returned before this one is taken, so this call never
// holds two connections at once.
bool Store::addSession(const std::string &tokenHash, const std::string &user, long long expires,
                       long long now, long long passwordGeneration) {
    long long due = nextSweep_.load();
    if (now >= due && nextSweep_.compare_exchange_strong(due, now + kSweepSeconds))
        dropExpiredSessions(now);
    Lease db(*this);
    TransactionScope tx(db.conn(), Transaction::Write);
    // The session carries the generation of the password the login checked, and counts
    // only while the account's is the same: a change that commits before this insert
    // makes it store nothing, and one that commits after it (and so does not see the
    // session to end it) leaves it dead. Nothing here waits for the account's other
    // logins, which a lock on its row would make take turns on each commit.
    if (db.query("INSERT INTO session(token_hash, account, expires, password_generation) "
                 "SELECT ?1, name, ?3, password_generation FROM account WHERE name = ?2 AND "
                 "password_generation = ?4")
            .bindBlob(1, tokenHash)
            .bind(2, user)
            .bind(3, expires)
            .bind(4, passwordGeneration)
            .rows()
            .changes != 1)
        return false;
    // The account's other sessions beyond the newest kSessionsPerAccount - 1 end, the new
    // one never: oldest expiry first (so expired ones before live ones), ties in one
    // second by token. One login of an account at a time does it; one that finds another
    // at it leaves it to that one rather than wait for its commit or contend for the same
    // rows, and the few that such logins add, the next login ends.
    if (db.conn().tryLock("sessions of " + user)) {
        // The subquery ranks the account's other sessions newest first and picks the one at offset
        // kSessionsPerAccount - 1; that session and every older one are deleted. For example, with
        // kSessionsPerAccount = 5 the offset is 4, so the four newest others remain beside the new
        // one. When there are fewer others, the subquery is NULL, the comparison is never true and
        // nothing is deleted.
        db.query("DELETE FROM session WHERE account = ?1 AND token_hash <> ?2 AND (expires, token_hash) <= "
                 "(SELECT expires, token_hash FROM session WHERE account = ?1 AND token_hash <> ?2 "
                 "ORDER BY expires DESC, token_hash DESC LIMIT 1 OFFSET ?3)")
            .bind(1, user)
            .bindBlob(2, tokenHash)
            .bind(3, kSessionsPerAccount - 1)
            .rows();
    }
    tx.commit();
    return true;
}

// Deletes sessions with expires <= now, the same boundary at which sessionAccount stops accepting
// them (it requires expires > now). Returns how many were deleted.
long long Store::dropExpiredSessions(long long now) {
    Lease db(*this);
    TransactionScope tx(db.conn(), Transaction::Write);
    const long long dropped = db.query("DELETE FROM session WHERE expires <= ?1").bind(1, now).rows().changes;
    tx.commit();
    return dropped;
}

// Runs without a transaction. A token counts only while it is unexpired and its generation equals
// the account's; if the account row is gone, the join yields no row and the result is nullopt.
std::optional<std::string> Store::sessionAccount(const std::string &tokenHash, long long now) {
    Lease db(*this);
    auto rows =
        db.query(
              "SELECT s.account FROM session s JOIN account a ON a.name = s.account "
              "WHERE s.token_hash = ?1 AND s.expires > ?2 AND s.password_generation = a.password_generation")
            .bindBlob(1, tokenHash)
            .bind(2, now)
            .rows()
            .rows;
    if (rows.empty())
        return std::nullopt;
    return std::move(rows[0][0]);
}

// The no-op UPDATE also tells whether the account exists: SQLite counts a matched row as changed
// even when its value stays the same.
Store::SaveUpload Store::saveUpload(const std::string &user, const std::string &fasting,
                                    const std::string &postMeal, long long now) {
    Lease db(*this);
    TransactionScope tx(db.conn(), Transaction::Write);
    // Holds the account's row until the commit: two uploads of one account, from two
    // service processes on one PostgreSQL server, count one after the other.
    if (db.query("UPDATE account SET password_generation = password_generation WHERE name = ?1")
            .bind(1, user)
            .rows()
            .changes != 1)
        return SaveUpload::NoSuchAccount;
    // Counts the uploads strictly inside the window. For example, with a window of 60 and now =
    // 1000, uploads at 941 through 1000 count. Rows stored before uploaded_at existed hold 0 and
    // never count.
    if (db.query("SELECT count(*) FROM upload WHERE account = ?1 AND uploaded_at > ?2")
            .bind(1, user)
            .bind(2, now - kUploadWindowSeconds)
            .number() >= kUploadsPerWindow)
        return SaveUpload::TooSoon;
    Query st = db.query("INSERT INTO upload(account, fasting, post_meal, uploaded, uploaded_at) "
                        "VALUES (?1, ?2, ?3, ?4, ?5)");
    // Both time columns come from the same now, so the text and the seconds agree.
    st.bind(1, user).bind(2, fasting).bind(3, postMeal).bind(4, nowText(static_cast<std::time_t>(now)));
    st.bind(5, now).rows();
    // Offset kUploadsKept picks the first id beyond the newest kUploadsKept; it and every older
    // upload of the account are deleted. With fewer rows, the subquery is NULL and nothing is
    // deleted.
    db.query("DELETE FROM upload WHERE account = ?1 AND id <= "
             "(SELECT id FROM upload WHERE account = ?1 ORDER BY id DESC LIMIT 1 OFFSET ?2)")
        .bind(1, user)
        .bind(2, kUploadsKept)
        .rows();
    tx.commit();
    return SaveUpload::Saved;
}

// "Latest" is the highest id, that is the order of insertion, not the uploaded text.
std::optional<Upload> Store::upload(const std::string &user) {
    Lease db(*this);
    auto rows = db.query("SELECT fasting, post_meal, uploaded FROM upload WHERE account = ?1 "
                         "ORDER BY id DESC LIMIT 1")
                    .bind(1, user)
                    .rows()
                    .rows;
    if (rows.empty())
        return std::nullopt;
    return Upload{std::move(rows[0][0]), std::move(rows[0][1]), std::move(rows[0][2])};
}

long long Store::uploadCount(const std::string &user) {
    Lease db(*this);
    return db.query("SELECT count(*) FROM upload WHERE account = ?1").bind(1, user).number();
}

// insert_time is text, so it sorts as a string, which follows time for the nowText format; ties
// fall back to the newer id. SQLite treats a negative LIMIT as no limit.
std::vector<Article> Store::newestArticles(const std::string &type, int limit) {
    Lease db(*this);
    auto rows = db.query("SELECT id, title, url, content, type, note, insert_time, f_user FROM article "
                         "WHERE type = ?1 ORDER BY insert_time DESC, id DESC LIMIT ?2")
                    .bind(1, type)
                    .bind(2, static_cast<long long>(limit))
                    .rows()
                    .rows;
    std::vector<Article> out;
    out.reserve(rows.size());
    for (auto &r : rows) {
        out.push_back({std::stoll(r[0]), std::move(r[1]), std::move(r[2]), std::move(r[3]), std::move(r[4]),
                       std::move(r[5]), std::move(r[6]), std::move(r[7])});
    }
    return out;
}

// An empty insertTime is stored as the current time. Any broken constraint, such as a url already
// in use, is reported as UrlTaken.
Store::AddArticle Store::addArticle(const Article &a) {
    Lease db(*this);
    TransactionScope tx(db.conn(), Transaction::Exclusive);
    if (!hasCategory(db.conn(), a.type))
        return AddArticle::NoSuchCategory;
    Query st = db.query("INSERT INTO article(title, url, content, type, note, insert_time, f_user) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    st.bind(1, a.title).bind(2, a.url).bind(3, a.content).bind(4, a.type).bind(5, a.note);
    st.bind(6, a.insertTime.empty() ? nowText() : a.insertTime).bind(7, a.user);
    if (st.run().constraintViolated)
        return AddArticle::UrlTaken;
    tx.commit();
    return AddArticle::Added;
}

// A nullopt owner binds NULL and matches an article of any owner. Otherwise only the owner's
// article matches, so another user's url yields NotFound as well.
Store::ChangeArticle Store::modifyArticle(const std::string &url, const std::string &type,
                                          const std::string &title, const std::optional<std::string> &owner) {
    Lease db(*this);
    TransactionScope tx(db.conn(), Transaction::Exclusive);
    if (!hasCategory(db.conn(), type))
        return ChangeArticle::NoSuchCategory;
    Query st =
        db.query("UPDATE article SET type = ?2, title = ?3 WHERE url = ?1 AND (?4 IS NULL OR f_user = ?4)");
    if (st.bind(1, url).bind(2, type).bind(3, title).bind(4, owner).rows().changes != 1)
        return ChangeArticle::NotFound;
    tx.commit();
    return ChangeArticle::Done;
}

// Follows the same owner rule as modifyArticle: false both for an unknown url and for an article
// belonging to someone else.
bool Store::deleteArticle(const std::string &url, const std::optional<std::string> &owner) {
    Lease db(*this);
    TransactionScope tx(db.conn(), Transaction::Write);
    Query st = db.query("DELETE FROM article WHERE url = ?1 AND (?2 IS NULL OR f_user = ?2)");
    if (st.bind(1, url).bind(2, owner).rows().changes != 1)
        return false;
    tx.commit();
    return true;
}

// A category that already exists breaks the primary key and yields false.
bool Store::addCategory(const std::string &type) {
    Lease db(*this);
    TransactionScope tx(db.conn(), Transaction::Write);
    if (db.query("INSERT INTO category(type) VALUES (?1)").bind(1, type).run().constraintViolated)
        return false;
    tx.commit();
    return true;
}

// Articles are checked before the delete, so a category still in use reports HasArticles. The
// exclusive transaction keeps any article from being added between the check and the delete.
Store::DeleteCategory Store::deleteCategory(const std::string &type) {
    Lease db(*this);
    TransactionScope tx(db.conn(), Transaction::Exclusive);
    if (db.query("SELECT 1 FROM article WHERE type = ?1 LIMIT 1").bind(1, type).any())
        return DeleteCategory::HasArticles;
    if (db.query("DELETE FROM category WHERE type = ?1").bind(1, type).rows().changes != 1)
        return DeleteCategory::NotFound;
    tx.commit();
    return DeleteCategory::Deleted;
}

// The three counts come from one statement and so share one snapshot; the category list is read by
// a second, separate statement.
Store::Summary Store::summary() {
    Lease db(*this);
    Summary out;
    const auto counts = db.query("SELECT (SELECT count(*) FROM account), (SELECT count(*) FROM upload), "
                                 "(SELECT count(*) FROM article)")
                            .rows()
                            .rows.at(0);
    out.accounts = std::stoll(counts.at(0));
    out.uploads = std::stoll(counts.at(1));
    out.articles = std::stoll(counts.at(2));
    for (auto &row : db.query("SELECT type FROM category ORDER BY type").rows().rows)
        out.categories.push_back(std::move(row[0]));
    return out;
}

long long Store::articleCount() {
    Lease db(*this);
    return db.query("SELECT count(*) FROM article").number();
}

} // namespace radirivo::service
