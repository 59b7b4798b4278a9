// The database a service opens: one written by an older version is brought up to date
// with everything in it kept.
#include "ServiceFixture.h"

#include "Store.h"

using namespace radirivo::service::testing;

namespace {

// The layout the first version wrote: the latest upload only, no sessions.
const char *kFirstVersion = R"sql(
CREATE TABLE account(
    name TEXT PRIMARY KEY, pwhash TEXT NOT NULL,
    real_name TEXT NOT NULL DEFAULT '', sex TEXT NOT NULL DEFAULT '', age TEXT NOT NULL DEFAULT '',
    country TEXT NOT NULL DEFAULT '', addr TEXT NOT NULL DEFAULT '', illness_years TEXT NOT NULL DEFAULT '',
    phone TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '', created TEXT NOT NULL);
CREATE TABLE upload(
    account TEXT PRIMARY KEY REFERENCES account(name) ON DELETE CASCADE,
    fasting TEXT NOT NULL, post_meal TEXT NOT NULL, updated TEXT NOT NULL);
CREATE TABLE category(type TEXT PRIMARY KEY);
CREATE TABLE article(
    id INTEGER PRIMARY KEY, title TEXT NOT NULL, url TEXT NOT NULL UNIQUE, content TEXT NOT NULL DEFAULT '',
    type TEXT NOT NULL, note TEXT NOT NULL DEFAULT '', insert_time TEXT NOT NULL, f_user TEXT NOT NULL);
CREATE INDEX article_by_type_time ON article(type, insert_time DESC, id DESC);
INSERT INTO category(type) VALUES ('饮食'),('运动'),('药物');
PRAGMA user_version=1;
)sql";

} // namespace

// A SQLite file is written by hand in the first version's layout. A Service is then started on its
// directory and must upgrade it.
TEST(StoreUpgrade, ADatabaseOfTheFirstVersionKeepsItsAccountsUploadsAndArticles) {
    TempDir dir;
    const auto file = dir.path() / "radirivo.db";
    {
        // The stored hash is made from the MD5 hex of the password. A later login that sends the
        // plain "123456" is expected to match it.
        radirivo::service::PasswordHasher hasher({crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}, 1);
        const auto hash = hasher.hash(radirivo::md5Hex("123456"));
        ASSERT_TRUE(hash);
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // The rows are appended to the schema text so a single sqlite3_exec both creates and fills
        // the tables.
        const std::string rows =
            std::string(kFirstVersion) + "INSERT INTO account(name, pwhash, created) VALUES ('user1', '" +
            *hash +
            "', '2024-01-01 08:00:00');"
            "INSERT INTO upload VALUES ('user1', '时间;检测值||2024-01-01;5.6', '时间;检测值', "
            "'2024-01-02 09:00:00');"
            // Older versions stored titles with their commas already made full-width.
            "INSERT INTO article(title, url, type, insert_time, f_user) VALUES "
            "('甲，乙', 'http://a.example/1', '饮食', '2024-01-03 10:00:00', 'user1');";
        // On failure, SQLite's message is printed beside the assertion.
        ASSERT_EQ(sqlite3_exec(db, rows.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    radirivo::service::ServiceOptions options;
    options.port = 0;
    // The service opens radirivo.db inside dataDir, which is the file written above.
    options.dataDir = dir.path();
    options.hashCost = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
    radirivo::service::Service service(options);
    ASSERT_TRUE(service.start());
    radirivo::service::Store &store = service.store();
    // The single upload row of the first layout is carried over with its values and its time
    // unchanged.
    const auto kept = store.upload("user1");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->fasting, "时间;检测值||2024-01-01;5.6");
    EXPECT_EQ(kept->uploaded, "2024-01-02 09:00:00");

    httplib::Client client("127.0.0.1", service.port());
    auto login =
        client.Get(target("/info_Sugar/chklogin.asp", {{"USER", "user1"}, {"PWD", "123456"}}).c_str());
    ASSERT_TRUE(login);
    EXPECT_EQ(bodyText(login->body), "登录成功！");
    // Only the name=value part before the first ';' of Set-Cookie is sent back, without its
    // attributes.
    const std::string cookie = login->get_header_value("Set-Cookie");
    auto upload =
        client.Get(target("/info_Sugar/f_UpdateTestData.asp",
                          {{"USER", "user1"}, {"beforEateValue", "时间;检测值"}, {"afterEateValue", ""}})
                       .c_str(),
                   {{"Cookie", cookie.substr(0, cookie.find(';'))}});
    ASSERT_TRUE(upload);
    EXPECT_EQ(bodyText(upload->body), "同步成功！");
    // The first layout allowed one upload per account, since account was the key. After the
    // upgrade a new upload is added beside the old one, making 2.
    EXPECT_EQ(store.uploadCount("user1"), 2) << "the earlier copy stays beside the new one";

    auto feed = client.Get(target("/info_Sugar/f_GetInfo.asp", {{"type", "饮食"}}).c_str());
    ASSERT_TRUE(feed);
    // The feed must show the stored title with its full-width comma as is, between the surrounding
    // field commas.
    EXPECT_NE(bodyText(feed->body).find(",甲，乙,http://a.example/1,"), std::string::npos)
        << bodyText(feed->body);
}

class StoreVersion : public BackendTest {};
RADIRIVO_ON_BOTH_BACKENDS(StoreVersion);

// The version is set to 99, through user_version on SQLite and through a radirivo_schema row on
// PostgreSQL.
TEST_P(StoreVersion, ADatabaseOfANewerVersionIsNotTouched) {
    const bool sqlite = GetParam() == Backend::SQLite;
    db_->query(sqlite ? "PRAGMA user_version=99"
                      : "CREATE TABLE radirivo_schema(version INTEGER NOT NULL);"
                        "INSERT INTO radirivo_schema VALUES (99)");
    // Opening the store must fail by throwing std::runtime_error.
    EXPECT_THROW(db_->openStore(), std::runtime_error);
    const Rows tables = db_->query(sqlite ? "SELECT count(*) FROM sqlite_master WHERE name = 'account'"
                                          : "SELECT count(*) FROM pg_tables WHERE tablename = 'account' "
                                            "AND schemaname = current_schema()");
    // Query results come back as text, so "0" means no account table was created.
    EXPECT_EQ(tables.at(0).at(0), "0") << "no table of this version was added";
}

TEST_P(StoreVersion, ADatabaseWrittenBeforeTheAccountLimitsGainsThemAndKeepsItsRows) {
    const bool sqlite = GetParam() == Backend::SQLite;
    {
        // The first store is scoped so it is closed before the layout is rewound below it.
        auto store = db_->openStore();
        ASSERT_TRUE(store->addAccount("user1", "hash", {}));
        ASSERT_TRUE(store->addSession("before", "user1", 10000, 100, 0));
        ASSERT_EQ(store->saveUpload("user1", "first", "", 1000), radirivo::service::Store::SaveUpload::Saved);
        // Two saves happen, so the one read back after the upgrade must be the latest, "kept".
        ASSERT_EQ(store->saveUpload("user1", "kept", "", 1000), radirivo::service::Store::SaveUpload::Saved);
    }
    // Back to the layout of the version before: no password generation, no upload
    // times in seconds, no session indexes beside the key.
    db_->query(std::string("DROP INDEX session_by_expiry; DROP INDEX session_by_account;"
                           "ALTER TABLE account DROP COLUMN password_generation;"
                           "ALTER TABLE session DROP COLUMN password_generation;"
                           "ALTER TABLE upload DROP COLUMN uploaded_at;") +
               (sqlite ? "PRAGMA user_version=3" : "UPDATE radirivo_schema SET version = 1"));

    // Reopening must add the dropped columns and indexes back while keeping the rows.
    auto store = db_->openStore();
    const auto credentials = store->credentials("user1");
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->passwordHash, "hash");
    // The session made before the upgrade still resolves to its account.
    EXPECT_EQ(store->sessionAccount("before", 100), "user1") << "a session of before the upgrade goes on";
    // A new session can be made with the generation that credentials report after the upgrade.
    EXPECT_TRUE(store->addSession("token", "user1", 10000, 100, credentials->generation));
    EXPECT_EQ(store->upload("user1")->fasting, "kept");
    // The rows from before the upgrade lack uploaded_at, and a new save must still succeed.
    EXPECT_EQ(store->saveUpload("user1", "new", "", 1000), radirivo::service::Store::SaveUpload::Saved)
        << "uploads stored before have no time to count by";
    // The count query reads the index catalog of the current backend.
    const Rows indexes =
        db_->query(std::string("SELECT count(*) FROM ") +
                   (sqlite ? "sqlite_master WHERE type = 'index' AND "
                           : "pg_indexes WHERE schemaname = current_schema() AND indexname ") +
                   (sqlite ? "name IN ('session_by_expiry', 'session_by_account')"
                           : "IN ('session_by_expiry', 'session_by_account')"));
    // Both session indexes are recreated by the upgrade.
    EXPECT_EQ(indexes.at(0).at(0), "2");
}
