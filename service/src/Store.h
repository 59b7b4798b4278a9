// The service's database: accounts, their sessions, uploaded readings, categories and
// articles, in SQLite or on a PostgreSQL server (Database.h), through the same statements.
// Safe to use from many request threads at once: each call borrows a connection of
// its own from a pool.
#pragma once

#include "Database.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

namespace radirivo::service {

struct AccountDetails {
    std::string realName, sex, age, country, addr, illnessYears, phone, email;
};

struct Article {
    long long id = 0;
    std::string title, url, content, type, note, insertTime, user;
};

struct Upload {
    std::string fasting, postMeal, uploaded;
};

// What a login checks a password against.
struct Credentials {
    std::string passwordHash;
    // Moves on with every change of the password: a session is stored only for the
    // generation whose password the login checked.
    long long generation = 0;
};

class Store {
public:
    // An SQLite database file, created when missing.
    explicit Store(const std::filesystem::path &file);
    // maxConnections bounds the connections open at once (a server allows only so many
    // to all its clients); a call waits for one to come free. 0: one per calling thread.
    explicit Store(std::unique_ptr<Database> database, unsigned maxConnections = 0);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // What one account may cost: its uploads stored within a window of time, the uploads
    // kept (the newest; older ones go as a new one comes), and its live sessions (a new
    // login ends the oldest beyond these).
    static constexpr long long kUploadsPerWindow = 2;
    static constexpr long long kUploadWindowSeconds = 60;
    static constexpr long long kUploadsKept = 100;
    static constexpr long long kSessionsPerAccount = 20;

    // Each call throws std::runtime_error when the database fails.
    std::optional<Credentials> credentials(const std::string &user);
    bool addAccount(const std::string &user, const std::string &passwordHash, const AccountDetails &details);
    // Replaces the hash, moves the password's generation on and ends the account's other
    // sessions: whoever knew the old password keeps no way in. keepSession (a token hash)
    // stays; empty keeps none.
    bool setPasswordHash(const std::string &user, const std::string &passwordHash,
                         const std::string &keepSession = {});
    bool accountExists(const std::string &user);

    // Sessions by token hash; times in seconds since 1970. An expired session is no
    // longer found at once; the rows themselves go at the first session added after
    // start and then at most once an hour, and an account's own whenever it logs in.
    // Adds a session for a login that checked the password of passwordGeneration; false
    // (nothing stored) when a change has replaced that password since, or the account
    // is gone. Beyond kSessionsPerAccount, the account's oldest sessions end. A session
    // is found only while its account's password is the one its login checked.
    bool addSession(const std::string &tokenHash, const std::string &user, long long expires, long long now,
                    long long passwordGeneration);
    std::optional<std::string> sessionAccount(const std::string &tokenHash, long long now);
    long long dropExpiredSessions(long long now); // how many went

    enum class SaveUpload { Saved, NoSuchAccount, TooSoon };
    // Keeps the upload of an existing account with its time (now, seconds since 1970),
    // unless kUploadsPerWindow are stored within the window before it.
    SaveUpload saveUpload(const std::string &user, const std::string &fasting, const std::string &postMeal,
                          long long now);
    // The newest upload: the account's current copy.
    std::optional<Upload> upload(const std::string &user);
    long long uploadCount(const std::string &user);

    std::vector<Article> newestArticles(const std::string &type, int limit);
    enum class AddArticle { Added, UrlTaken, NoSuchCategory };
    AddArticle addArticle(const Article &article);
    enum class ChangeArticle { Done, NotFound, NoSuchCategory };
    // Only an article of owner, or any article when owner is nothing; NotFound (false)
    // when there is none to change.
    ChangeArticle modifyArticle(const std::string &url, const std::string &type, const std::string &title,
                                const std::optional<std::string> &owner);
    bool deleteArticle(const std::string &url, const std::optional<std::string> &owner);
    bool addCategory(const std::string &type);
    enum class DeleteCategory { Deleted, NotFound, HasArticles };
    DeleteCategory deleteCategory(const std::string &type);
    long long articleCount();

    // What the management page shows.
    struct Summary {
        long long accounts = 0, uploads = 0, articles = 0;
        std::vector<std::string> categories;
    };
    Summary summary();

    class Lease;

private:
    std::unique_ptr<DatabaseConnection> acquire();
    void release(std::unique_ptr<DatabaseConnection> conn);

    std::unique_ptr<Database> database_;
    std::unique_ptr<std::counting_semaphore<>> connectionSlots_; // none: no bound
    std::mutex poolMutex_;
    static constexpr long long kSweepSeconds = 3600;
    std::atomic<long long> nextSweep_{0}; // when addSession next drops expired sessions
    std::vector<std::unique_ptr<DatabaseConnection>> idle_;
};

} // namespace radirivo::service
