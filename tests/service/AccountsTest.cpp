// Registration, login, sessions, password change and the readings upload.
#include "ServiceFixture.h"

#include "Store.h"

#include <random>

using namespace radirivo::service::testing;
using radirivo::md5Hex;

// Accounts runs the requests against a running service, while Sessions works on the database alone
// and opens a Store directly.
class Accounts : public ServiceFixture {};
RADIRIVO_ON_BOTH_BACKENDS(Accounts);

class Sessions : public BackendTest {};
RADIRIVO_ON_BOTH_BACKENDS(Sessions);

namespace {

const std::string kAvail = "/info_Sugar/chkExist.asp";
const std::string kAdd = "/info_Sugar/_AddUser.asp";
const std::string kLogin = "/info_Sugar/chklogin.asp";
const std::string kChange = "/Info_Sugar/changePWD.asp";
const std::string kUpload = "/info_Sugar/f_UpdateTestData.asp";

Keys uploadKeys(const std::string &user, const std::string &fasting, const std::string &postMeal) {
    return {{"USER", user}, {"beforEateValue", fasting}, {"afterEateValue", postMeal}};
}

// A series file's text: the header, then "||" date ";" value per reading.
std::string series(int readings, unsigned seed) {
    // The fixed seed makes every series with the same arguments identical, so it can be compared
    // with what is stored.
    std::mt19937 random(seed);
    std::string text = "时间;检测值";
    for (int i = 0; i < readings; ++i) {
        // The year is 2010 for readings 0..3999, 2011 for 4000..7999 and so on. Month and day
        // cycle through 1..12 and 1..28, and values run from 3.0 to 22.9. Reading 0 gives
        // "||2010-1-1;" followed by a random value.
        text += "||20" + std::to_string(10 + i / 4000) + "-" + std::to_string(1 + i % 12) + "-" +
                std::to_string(1 + i % 28) + ";" + std::to_string(3 + random() % 20) + "." +
                std::to_string(random() % 10);
    }
    return text;
}

} // namespace

TEST_P(Accounts, NamesAreFreeOnceAndReservedNamesNever) {
    EXPECT_EQ(get(kAvail, {{"USER", "张三"}}).text, "帐号可用");
    registerAccount("张三", "secret1");
    EXPECT_EQ(get(kAvail, {{"USER", "张三"}}).text, "帐号已经被占用");

    // Snapshots taken before and after show that the refused requests below leave the database
    // untouched.
    const std::string before = snapshot();
    EXPECT_EQ(get(kAdd, registrationKeys("张三", md5Hex("other12"))).text, "帐号已经被占用");
    // The public account's names can never be logged into, and the management account
    // is the operator's: in no mix of letter case can they be registered.
    for (const char *name : {"temp", "TEMP", "公用帐号", "varneskold", "VarnesKold", "VARNESKOLD"}) {
        EXPECT_EQ(get(kAvail, {{"USER", name}}).text, "帐号已经被占用") << name;
        EXPECT_EQ(get(kAdd, registrationKeys(name, md5Hex("123456"))).text, "帐号已经被占用") << name;
    }
    EXPECT_EQ(snapshot(), before) << "a refused registration changes nothing";
}

TEST_P(Accounts, LoginComparesTheClearPasswordWithTheRegisteredDigest) {
    // Registration sends the MD5 of the password's GBK bytes; the login sends the
    // password itself. "密码123456" is C3 DC C2 EB 31 32 33 34 35 36 in GBK.
    ASSERT_EQ(get(kAdd, registrationKeys("李四", md5Hex("\xC3\xDC\xC2\xEB"
                                                        "123456")))
                  .text,
              "用户添加成功");
    registerAccount("ascii", "secret1");
    struct Case {
        const char *user, *password, *reply;
    };
    // Every mismatch gets the same reply as an unknown user: a trailing space, a change of letter
    // case, a 32-digit hex string and an unregistered name.
    const Case cases[] = {
        {"李四", "密码123456", "登录成功！"},
        {"ascii", "secret1", "登录成功！"},
        {"ascii", "secret1", "登录成功！"}, // verified again from the cache
        {"李四", "密码123456 ", "当前用户不存在"},
        {"ascii", "Secret1", "当前用户不存在"},
        {"ascii", "e5b7e0fd1d5d3a1a8e6e8a1b0b8f4e41", "当前用户不存在"},
        {"nobody", "secret1", "当前用户不存在"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(get(kLogin, {{"USER", c.user}, {"PWD", c.password}}).text, c.reply) << c.user << c.password;
    EXPECT_EQ(get(kLogin, {{"USER", "ascii"}, {"PWD", md5Hex("secret1")}}).text, "当前用户不存在")
        << "the registered digest itself is not a password";

    // The stored rows hold neither the clear password nor its MD5, only an Argon2id hash string.
    const std::string rows = snapshot();
    EXPECT_EQ(rows.find("secret1"), std::string::npos);
    EXPECT_EQ(rows.find(md5Hex("secret1")), std::string::npos);
    EXPECT_NE(rows.find("$argon2id$"), std::string::npos);
}

TEST_P(Accounts, ASuccessfulLoginSetsAnHttpOnlySessionCookieForEveryPath) {
    registerAccount("user1", "123456");
    auto res = client_->Get(target(kLogin, {{"USER", "user1"}, {"PWD", "123456"}}).c_str());
    ASSERT_TRUE(res);
    const std::string cookie = res->get_header_value("Set-Cookie");
    EXPECT_TRUE(cookie.starts_with("RADIRIVO_SESSION=")) << cookie;
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
    // Never sent with a request another site's page makes.
    EXPECT_TRUE(cookie.ends_with("; SameSite=Strict")) << cookie;
    // "/Info_Sugar/changePWD.asp" must carry a cookie "/info_Sugar/chklogin.asp" set.
    EXPECT_NE(cookie.find("; Path=/;"), std::string::npos) << cookie;
    // 17 is the length of "RADIRIVO_SESSION=". The token runs from there to the first semicolon.
    const std::string token = cookie.substr(17, cookie.find(';') - 17);
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(snapshot().find(token), std::string::npos) << "the database keeps only a hash of the token";

    // A failed login must not hand out any cookie.
    auto wrong = client_->Get(target(kLogin, {{"USER", "user1"}, {"PWD", "654321"}}).c_str());
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(wrong->has_header("Set-Cookie"));
}

TEST_P(Accounts, PasswordChangeActsOnlyForTheSessionsOwnAccount) {
    registerAccount("alice", "alice-1");
    registerAccount("bob", "bob-111");
    const std::string alice = login("alice", "alice-1");
    // A second login opens a separate session for the same account, used below to check what a
    // password change does to other sessions.
    const std::string aliceElsewhere = login("alice", "alice-1");
    const std::string bob = login("bob", "bob-111");
    ASSERT_FALSE(alice.empty() || aliceElsewhere.empty() || bob.empty());

    const std::string before = snapshot();
    struct Case {
        const char *what;
        std::string user, cookie;
    };
    // The public account is refused even with a valid cookie, because the session belongs to alice
    // and not to it.
    const Case refused[] = {
        {"no session", "alice", ""},
        {"another account's session", "alice", bob},
        {"a made-up token", "alice", "RADIRIVO_SESSION=" + std::string(64, 'a')},
        {"the public account", "公用帐号", alice},
    };
    for (const Case &c : refused)
        EXPECT_EQ(get(kChange, {{"USER", c.user}, {"PWD", "stolen1"}}, c.cookie).text, "请先登录") << c.what;
    EXPECT_EQ(snapshot(), before);

    // The new password contains non-ASCII characters, which exercises the same encoding path as
    // registration.
    EXPECT_EQ(get(kChange, {{"USER", "alice"}, {"PWD", "密码654321"}}, alice).text, "密码修改成功");
    EXPECT_TRUE(login("alice", "alice-1").empty()) << "the old password is gone, cached or not";
    EXPECT_FALSE(login("alice", "密码654321").empty());
    // Whoever held the old password loses the sessions it opened; the changing one stays.
    EXPECT_EQ(get(kUpload, uploadKeys("alice", "时间;检测值", "时间;检测值"), aliceElsewhere).text,
              "发生错误，请稍后重试");
    EXPECT_EQ(get(kChange, {{"USER", "alice"}, {"PWD", "third-pw"}}, alice).text, "密码修改成功")
        << "the new password can be changed again";
    EXPECT_FALSE(login("alice", "third-pw").empty());
    EXPECT_FALSE(login("bob", "bob-111").empty()) << "bob is untouched";
}

TEST_P(Accounts, UploadActsOnlyForTheSessionsOwnAccountAndKeepsEveryCopy) {
    registerAccount("user1", "123456");
    registerAccount("user2", "123456");
    const std::string one = login("user1", "123456");
    const std::string two = login("user2", "123456");
    const std::string first = "时间;检测值||2024-01-01;5.6";
    const std::string second = first + "||2024-01-02;6.1";

    // The three refusals are no cookie, user2's cookie for user1, and user1's cookie for an
    // unregistered name. All get the generic error reply and store nothing.
    EXPECT_EQ(get(kUpload, uploadKeys("user1", first, "时间;检测值")).text, "发生错误，请稍后重试");
    EXPECT_EQ(get(kUpload, uploadKeys("user1", first, "时间;检测值"), two).text, "发生错误，请稍后重试");
    EXPECT_EQ(get(kUpload, uploadKeys("nobody", first, "时间;检测值"), one).text, "发生错误，请稍后重试");
    EXPECT_EQ(service_->store().uploadCount("user1"), 0);

    EXPECT_EQ(get(kUpload, uploadKeys("user1", first, "时间;检测值"), one).text, "同步成功！");
    // Even a series that lost readings is kept beside the earlier one, not over it.
    EXPECT_EQ(get(kUpload, uploadKeys("user1", second, "时间;检测值"), one).text, "同步成功！");
    passSeconds(60); // two uploads a minute are stored
    EXPECT_EQ(get(kUpload, uploadKeys("user1", "时间;检测值", "时间;检测值"), one).text, "同步成功！");
    // Three uploads were accepted, so three rows exist, and user2's count stays 0.
    EXPECT_EQ(service_->store().uploadCount("user1"), 3);
    const auto current = service_->store().upload("user1");
    ASSERT_TRUE(current);
    EXPECT_EQ(current->fasting, "时间;检测值") << "the newest is the current copy";
    EXPECT_FALSE(current->uploaded.empty());
    // The older, longer series can still be found in the database after the newer upload.
    EXPECT_NE(snapshot().find(second), std::string::npos);
    EXPECT_EQ(service_->store().uploadCount("user2"), 0);
}

TEST_P(Accounts, ALongUploadIsPostedAsAFormAndStoredAsSent) {
    registerAccount("user1", "123456");
    const std::string cookie = login("user1", "123456");
    const std::string fasting = series(10000, 1), postMeal = series(10000, 2);
    const Keys keys = uploadKeys("user1", fasting, postMeal);
    // Two 10000-reading series far exceed the URL length the service accepts on a GET.
    EXPECT_EQ(get(kUpload, keys, cookie).status, 414) << "too long for a GET: why the program posts it";

    const std::string before = snapshot();
    // A form body must carry the form content type. With text/plain the request is rejected
    // outright.
    EXPECT_EQ(post(kUpload, keys, cookie, "text/plain").status, 400);
    EXPECT_EQ(post(kUpload + "?USER=user1", keys, cookie).status, 400) << "keys in one place only";
    EXPECT_EQ(post(kUpload, keys).text, "发生错误，请稍后重试") << "no session";
    // One byte over 1 MiB in a single series is rejected before anything is stored.
    EXPECT_EQ(post(kUpload, uploadKeys("user1", std::string((1 << 20) + 1, '1'), ""), cookie).status, 400)
        << "a series past 1 MiB";
    // The header declares 5000000 bytes and no body follows, so the 413 must come from the
    // declared length alone.
    const RawAnswer tooLong = rawExchange(service_->port(), "POST " + kUpload +
                                                                " HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                                                "application/x-www-form-urlencoded\r\n"
                                                                "Content-Length: 5000000\r\n\r\n");
    EXPECT_EQ(tooLong.status, 413);
    const RawAnswer compressed = rawExchange(service_->port(), "POST " + kUpload +
                                                                   " HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                                                   "application/x-www-form-urlencoded\r\n"
                                                                   "Content-Encoding: gzip\r\n"
                                                                   "Content-Length: 20\r\n\r\n");
    EXPECT_EQ(compressed.status, 415) << "a compressed body would be inflated past the limit";
    // None of the rejected posts above changed the database.
    EXPECT_EQ(snapshot(), before);

    EXPECT_EQ(post(kUpload, keys, cookie).text, "同步成功！");
    const auto stored = service_->store().upload("user1");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->fasting == fasting) << "the fasting series differs";
    EXPECT_TRUE(stored->postMeal == postMeal) << "the post-meal series differs";

    // Read back through the database itself: the series are kept as text.
    const Rows rows =
        db_->query(GetParam() == Backend::SQLite ? "SELECT typeof(fasting), fasting FROM upload"
                                                 : "SELECT pg_typeof(fasting), fasting FROM upload");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "text");
    EXPECT_TRUE(rows[0][1] == fasting);
}

TEST_P(Accounts, SessionsLiveInTheDatabaseAcrossProcessesAndRestarts) {
    registerAccount("user1", "123456");
    const std::string cookie = login("user1", "123456");
    // Each call builds a fresh service on the same database. Port 0 lets the system choose a port,
    // which is then read back through port(). The minimum libsodium pwhash limits keep hashing
    // cheap.
    auto another = [&] {
        radirivo::service::ServiceOptions options;
        options.port = 0;
        db_->configure(options);
        options.hashCost = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
        auto s = std::make_unique<radirivo::service::Service>(options);
        EXPECT_TRUE(s->start());
        return s;
    };
    // The cookie from the first service's login is sent to the other service. An empty string
    // stands for no response at all.
    auto uploadThrough = [&](radirivo::service::Service &s) {
        httplib::Client c("127.0.0.1", s.port());
        auto r = c.Get(target(kUpload, uploadKeys("user1", "时间;检测值", "时间;检测值")).c_str(),
                       {{"Cookie", cookie}});
        return r ? bodyText(r->body) : std::string();
    };
    auto second = another(); // a second process on the same database
    EXPECT_EQ(uploadThrough(*second), "同步成功！");
    // The second service is gone before the first one restarts, so the restarted service has only
    // the database to find the session in.
    second.reset();
    service_.reset(); // a restart of the first
    service_ = another();
    EXPECT_EQ(uploadThrough(*service_), "同步成功！");
}

TEST_P(Sessions, ExpireAndExpiredOnesAreDropped) {
    auto opened = db_->openStore();
    radirivo::service::Store &store = *opened;
    ASSERT_TRUE(store.addAccount("user1", "hash", {}));
    // The third argument is the expiry time and the fourth the current time. A session is valid
    // only while the time is before its expiry: at 99 token-a works, and at 100 it does not.
    ASSERT_TRUE(store.addSession("token-a", "user1", 100, 50, 0));
    ASSERT_TRUE(store.addSession("token-b", "user1", 300, 60, 0));
    EXPECT_EQ(store.sessionAccount("token-a", 99), "user1");
    EXPECT_EQ(store.sessionAccount("token-a", 100), std::nullopt) << "expired";
    EXPECT_EQ(store.sessionAccount("token-c", 50), std::nullopt);
    // Only token-a has expired by 100, so one row is dropped. Asking for it at 0 afterwards shows
    // the row itself is gone.
    EXPECT_EQ(store.dropExpiredSessions(100), 1);
    EXPECT_EQ(store.sessionAccount("token-a", 0), std::nullopt) << "gone";
    EXPECT_EQ(store.sessionAccount("token-b", 250), "user1");
    // Adding a session an hour after the last sweep sweeps again.
    store.addSession("token-d", "user1", 5000, 3000, 0);
    store.addSession("token-e", "user1", 5000, 3640, 0); // not yet due: token-b stays
    EXPECT_EQ(store.sessionAccount("token-b", 250), "user1");
    // The last sweep can only have been the first addSession, at 50: 3640 is 3590 seconds after it
    // and not yet due, while 3650 is exactly 3600 after and sweeps token-b.
    store.addSession("token-f", "user1", 5000, 3650, 0);
    // A freshly opened store finds nothing left to drop at 4000, which proves token-b was already
    // removed and the sweep persisted. Tokens d to f expire at 5000.
    EXPECT_EQ(db_->openStore()->dropExpiredSessions(4000), 0) << "swept at 3650, and the sweep is kept";
}
