// What one account or one client address can cost the service: uploads, sessions,
// wrong passwords, and requests a browser sends on another site's behalf.
#include "ServiceFixture.h"

#include "LoginThrottle.h"
#include "Routes.h"
#include "Sessions.h"
#include "Store.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace radirivo::service::testing;
using radirivo::md5Hex;

// Runs every service-level limit test on each storage backend through the fixture's service and
// client.
class Limits : public ServiceFixture {};
RADIRIVO_ON_BOTH_BACKENDS(Limits);

namespace {

const std::string kLogin = "/info_Sugar/chklogin.asp";
const std::string kChange = "/Info_Sugar/changePWD.asp";
const std::string kUpload = "/info_Sugar/f_UpdateTestData.asp";
const std::string kManagement = "/info_sugar/Email/login.asp";

// Only the fasting value varies between uploads, so the stored row shows which upload was kept;
// the after-meal value is the fixed header line alone.
Keys uploadKeys(const std::string &user, const std::string &fasting) {
    return {{"USER", user}, {"beforEateValue", fasting}, {"afterEateValue", "时间;检测值"}};
}

// A raw login request with Connection: close, so that the raw exchange ends when the service
// closes the stream.
std::string loginRequest(const std::string &path, const std::string &user, const std::string &password) {
    return "GET " + target(path, {{"USER", user}, {"PWD", password}}) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// Waits (a bounded while) until done() holds; whether it did.
template <typename Done> bool eventually(Done done) {
    // Up to 2000 checks 5 ms apart, about ten seconds. The last check is repeated for the result,
    // so a condition that came true on the final wait still counts.
    for (int i = 0; i < 2000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

} // namespace

// One GET and one POST upload fill the minute's allowance of two. The next two in the same minute
// are refused and must leave the stored data unchanged, so the kept upload is still 5.7. Once the
// fixture's clock has moved on 60 seconds, a third upload is accepted.
TEST_P(Limits, AnAccountStoresAtMostTwoUploadsAMinute) {
    registerAccount("user1", "123456");
    const std::string cookie = login("user1", "123456");
    EXPECT_EQ(get(kUpload, uploadKeys("user1", "时间;检测值||2024-01-01;5.6"), cookie).text, "同步成功！");
    EXPECT_EQ(post(kUpload, uploadKeys("user1", "时间;检测值||2024-01-01;5.7"), cookie).text, "同步成功！");
    const std::string before = snapshot();
    EXPECT_EQ(get(kUpload, uploadKeys("user1", "时间;检测值||2024-01-01;5.8"), cookie).text,
              "发生错误，请稍后重试");
    EXPECT_EQ(post(kUpload, uploadKeys("user1", "时间;检测值||2024-01-01;5.9"), cookie).text,
              "发生错误，请稍后重试");
    EXPECT_EQ(snapshot(), before) << "a refused upload stores nothing";
    EXPECT_EQ(service_->store().upload("user1")->fasting, "时间;检测值||2024-01-01;5.7");

    // Moves the service's clock forward instead of sleeping.
    passSeconds(60);
    EXPECT_EQ(get(kUpload, uploadKeys("user1", "时间;检测值||2024-01-01;6.0"), cookie).text, "同步成功！");
    EXPECT_EQ(service_->store().uploadCount("user1"), 3);
}

// Twenty-five logins one second apart: the five oldest (i from 0 to 4) must have ended and the
// newest twenty must still be live. Another account's session is left alone.
TEST_P(Limits, AnAccountKeepsAtMostTwentySessionsAndANewLoginEndsTheOldest) {
    registerAccount("user1", "123456");
    registerAccount("user2", "123456");
    const std::string other = login("user2", "123456");
    std::vector<std::string> cookies;
    for (int i = 0; i < 25; ++i) {
        cookies.push_back(login("user1", "123456"));
        passSeconds(1); // one login a second: which one is older is plain
    }
    // Takes the cookie text after its '=' as the token and asks the store whether that token's
    // hash still maps to an account at the service's current time.
    auto live = [&](const std::string &cookie) {
        const std::string token = cookie.substr(cookie.find('=') + 1);
        return service_->store()
            .sessionAccount(radirivo::service::session::tokenHash(token), service_->now())
            .has_value();
    };
    for (size_t i = 0; i < cookies.size(); ++i)
        EXPECT_EQ(live(cookies[i]), i >= 5) << "login " << i;
    EXPECT_EQ(db_->query("SELECT count(*) FROM session WHERE account = 'user1'").at(0).at(0), "20");
    EXPECT_TRUE(live(other)) << "another account's session stays";
}

// Each DELETE is what a query plan is asked for. On SQLite a full scan shows as "SCAN session". On
// the other backend, sequential scans are switched off first, so a "Seq Scan" in the plan can only
// mean that no index serves the condition. The plan text is taken from each row's last column.
TEST_P(Limits, TheExpirySweepAndThePasswordChangeFindSessionsThroughAnIndex) {
    const bool sqlite = GetParam() == Backend::SQLite;
    // The statements as the sweep, the password change and the per-account limit run them.
    for (const char *where :
         {"expires <= 1000", "account = 'user1'", "account = 'user1' AND expires > 1000"}) {
        const std::string statement = std::string("DELETE FROM session WHERE ") + where;
        std::string plan;
        for (const auto &row : db_->query(sqlite ? "EXPLAIN QUERY PLAN " + statement
                                                 : "SET enable_seqscan = off; EXPLAIN " + statement))
            plan += row.back() + "\n";
        EXPECT_EQ(plan.find(sqlite ? "SCAN session" : "Seq Scan"), std::string::npos) << statement << "\n"
                                                                                      << plan;
    }
}

TEST_P(Limits, APasswordChangeEndsEverySessionOfTheOldPasswordWhileLoginsRaceIt) {
    registerAccount("alice", "pass-0");
    int survivors = 0, rounds = 0;
    // Eight rounds, each moving the password from pass-N to pass-(N+1).
    for (int round = 0; round < 8; ++round) {
        // Every refused login after a change counts as a wrong password for this client address,
        // and 30 of them would exceed the throttle's ten a minute; moving the clock past the
        // minute keeps the next round's logins admitted.
        passSeconds(60); // the wrong passwords of the round before count no longer
        const std::string old = "pass-" + std::to_string(round);
        std::atomic<bool> stop{false};
        std::atomic<int> out{0};
        std::mutex mutex;
        std::vector<std::string> tokens; // of every login with the old password that succeeded
        std::vector<std::thread> logins;
        // Six clients log in with the old password in a loop; a refused login is counted, a
        // successful one has its token recorded.
        for (int t = 0; t < 6; ++t) {
            logins.emplace_back([&] {
                httplib::Client c("127.0.0.1", service_->port());
                while (!stop) {
                    auto r = c.Get(target(kLogin, {{"USER", "alice"}, {"PWD", old}}).c_str());
                    if (!r || bodyText(r->body) != "登录成功！") {
                        ++out;
                        continue;
                    }
                    const std::string cookie = r->get_header_value("Set-Cookie");
                    std::lock_guard lock(mutex);
                    // The token is taken as the 64 characters after the cookie's '='.
                    tokens.push_back(cookie.substr(cookie.find('=') + 1, 64));
                }
            });
        }
        // The change lands while logins with the password it replaces are under way.
        const bool raced = eventually([&] {
            // The change waits for 30 successful old-password logins so that it lands in the
            // middle of the race. Whether that happened is kept in raced rather than asserted.
            std::lock_guard lock(mutex);
            return tokens.size() >= 30;
        });
        // The new hash is set straight in the store, bypassing the change route, while logins are
        // still running.
        const auto hash =
            service_->hasher().hash(radirivo::service::passwordDigest("pass-" + std::to_string(round + 1)));
        ASSERT_TRUE(hash);
        ASSERT_TRUE(service_->store().setPasswordHash("alice", *hash));
        const int refusedBefore = out;
        // Waits for 30 refusals after the change, so that logins started before it have had time
        // to finish and record their tokens. A timeout here just goes on.
        eventually([&] { return out >= refusedBefore + 30; });
        stop = true;
        for (auto &t : logins)
            t.join();
        rounds += raced;
        // Every token from a login that succeeded with the old password, whether before or after
        // the change, must no longer resolve to an account.
        for (const std::string &token : tokens)
            survivors += service_->store()
                             .sessionAccount(radirivo::service::session::tokenHash(token), service_->now())
                             .has_value();
    }
    EXPECT_EQ(rounds, 8) << "logins were under way at each change";
    EXPECT_EQ(survivors, 0) << "sessions made with a replaced password outlived its change";
}

TEST_P(Limits, AStormOfWrongPasswordsFromOneAddressDoesNotKeepOthersOut) {
    // One hashing slot, a slow hash and a short wait for the slot: logins that pay the
    // hash queue behind each other and soon get 503.
    radirivo::service::ServiceOptions options;
    // Port 0 and the backend's own settings, then options that make each hash slow and the wait
    // for the single slot short.
    options.port = 0;
    db_->configure(options);
    options.hashSlots = 1;
    options.hashSlotWait = std::chrono::milliseconds(200);
    // The libsodium operations limit of 24 and a memory limit of 8 << 20 bytes (8 MiB) make each
    // password check expensive compared with the 200 ms slot wait.
    options.hashCost = {24, 8 << 20};
    // The clock follows the fixture's shift so that passSeconds works for this service too.
    options.clock = [this] { return radirivo::service::session::now() + clockShift_.load(); };
    service_ = std::make_unique<radirivo::service::Service>(options);
    ASSERT_TRUE(service_->start());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", service_->port());
    registerAccount("genuine", "right-1");
    registerAccount("guessed", "right-2");
    ASSERT_TRUE(service_->setManagerPassword("manager-1"));

    const int port = service_->port();
    for (int i = 0; i < 10; ++i) {
        const RawAnswer wrong = rawExchange(
            port, loginRequest(kLogin, "guessed", "guess-" + std::to_string(i)), 3000, "127.0.0.2");
        ASSERT_EQ(wrong.body, "当前用户不存在") << i;
    }
    // The address is now refused at once, whatever it sends, so its storm pays no hash.
    std::atomic<int> refused{0}, other{0};
    // Forty wrong logins at once from the throttled address. If any of them paid the hash, they
    // would queue for the one slot, and with the 200 ms wait most would get 503.
    std::vector<std::thread> storm;
    for (int i = 0; i < 40; ++i) {
        storm.emplace_back([&, i] {
            const RawAnswer r = rawExchange(
                port, loginRequest(kLogin, "guessed", "storm-" + std::to_string(i)), 5000, "127.0.0.2");
            // The increment goes to whichever counter the condition picks: a 200 with the refusal
            // text is counted as refused, and anything else, such as a 503 or no answer, as other.
            ++(r.status == 200 && r.body == "当前用户不存在" ? refused : other);
        });
    }
    // Gives the storm 50 ms to start before the genuine login is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A right password from another address must get through while the storm runs, which needs the
    // hash slot to be free.
    const RawAnswer genuine =
        rawExchange(port, loginRequest(kLogin, "genuine", "right-1"), 5000, "127.0.0.3");
    for (auto &t : storm)
        t.join();
    EXPECT_EQ(genuine.status, 200);
    EXPECT_EQ(genuine.body, "登录成功！");
    EXPECT_EQ(refused, 40);
    EXPECT_EQ(other, 0);

    // While the throttle holds, the right password from the throttled address gets the same
    // refusal.
    EXPECT_EQ(rawExchange(port, loginRequest(kLogin, "guessed", "right-2"), 3000, "127.0.0.2").body,
              "当前用户不存在")
        << "even the right password, until the minute has passed";
    // The management login shares the throttle: it shows its error text and sets no cookie.
    const RawAnswer manager =
        rawExchange(port, loginRequest(kManagement, "varneskold", "manager-1"), 3000, "127.0.0.2");
    EXPECT_NE(manager.body.find("用户名或密码错误"), std::string::npos) << manager.body;
    EXPECT_EQ(manager.head.find("Set-Cookie"), std::string::npos);

    // After a minute, the ten wrong passwords no longer count.
    passSeconds(60);
    EXPECT_EQ(rawExchange(port, loginRequest(kLogin, "guessed", "right-2"), 3000, "127.0.0.2").body,
              "登录成功！");
}

// Each changing route is tried with every foreign header set and must answer with its refusal and
// change nothing; the same request with one of the service's own header sets must then succeed.
TEST_P(Limits, ARequestABrowserSendsFromAnotherSitesPageChangesNothing) {
    registerAccount("user1", "123456");
    ASSERT_TRUE(service_->setManagerPassword("manager-1"));
    const std::string user = login("user1", "123456");
    const std::string manager = login("varneskold", "manager-1");
    ASSERT_FALSE(user.empty() || manager.empty());
    // The service's own origin: scheme, loopback host and the port it listens on.
    const std::string own = "http://127.0.0.1:" + std::to_string(service_->port());
    // One submitted record, so that the modify and delete cases have something to act on.
    ASSERT_EQ(
        get("/Info_Sugar/f_submit.asp",
            {{"URL", "http://a.example/1"}, {"Title", "标题四个字"}, {"User", "user1"}, {"type", "饮食"}},
            user)
            .text,
        "提交成功！");

    // Same-site counts as foreign. An Origin that matches the service is still refused when
    // Sec-Fetch-Site says cross-site.
    const httplib::Headers foreign[] = {
        {{"Sec-Fetch-Site", "cross-site"}},
        {{"Sec-Fetch-Site", "same-site"}}, // another port or a sibling host of the same site
        {{"Origin", "http://evil.example"}},
        {{"Origin", "null"}}, // a sandboxed page or a local file
        {{"Origin", "http://127.0.0.1:1"}},
        {{"Origin", own}, {"Sec-Fetch-Site", "cross-site"}},
    };
    const httplib::Headers ownPages[] = {
        {}, // the desktop program sends neither header
        {{"Origin", own}},
        {{"Sec-Fetch-Site", "same-origin"}},
        {{"Sec-Fetch-Site", "none"}}, // typed into the address bar
    };
    struct Case {
        const char *what, *path;
        Keys keys;
        std::string cookie;
        const char *refused, *done;
        bool post = false;
    };
    // The two upload cases are the account's two accepted uploads for the minute; refused ones
    // store nothing. The modify case uses the user's session and the delete case the management
    // session.
    const Case cases[] = {
        {"password change",
         "/Info_Sugar/changePWD.asp",
         {{"USER", "user1"}, {"PWD", "654321"}},
         user,
         "请先登录",
         "密码修改成功"},
        {"upload", "/info_Sugar/f_UpdateTestData.asp", uploadKeys("user1", "时间;检测值||2024-01-01;5.6"),
         user, "发生错误，请稍后重试", "同步成功！"},
        {"long upload", "/info_Sugar/f_UpdateTestData.asp",
         uploadKeys("user1", "时间;检测值||2024-01-02;5.6"), user, "发生错误，请稍后重试", "同步成功！",
         true},
        {"submit",
         "/Info_Sugar/f_submit.asp",
         {{"URL", "http://a.example/2"}, {"Title", "标题四个字"}, {"User", "user1"}, {"type", "饮食"}},
         user,
         "请先登录",
         "提交成功！"},
        {"modify",
         "/Info_Sugar/f_ModifyType.asp",
         {{"type", "运动"}, {"URL", "http://a.example/1"}, {"TITLE", "改"}},
         user,
         "没有找到当前记录，修改失败",
         "记录修改成功！"},
        {"delete",
         "/Info_Sugar/f_del.asp",
         {{"URL", "http://a.example/1"}},
         manager,
         "没有找到当前记录，删除失败",
         "删除成功！"},
        {"add category",
         "/Info_Sugar/f_addtype.asp",
         {{"type", "旅游"}},
         user,
         "类别添加失败",
         "类别添加成功"},
        {"delete category",
         "/Info_Sugar/f_delType.asp",
         {{"type", "旅游"}},
         user,
         "类别删除失败",
         "类别删除成功"},
    };
    // Rotates through the own-page header sets: case 0 sends none, case 1 sends Origin, case 2
    // sends same-origin, case 3 sends none as the fetch site, and case 4 starts over with no
    // headers.
    size_t n = 0;
    for (const Case &c : cases) {
        auto send = [&](const httplib::Headers &headers) {
            return c.post ? post(c.path, c.keys, c.cookie, "application/x-www-form-urlencoded", headers)
                          : get(c.path, c.keys, c.cookie, headers);
        };
        // The snapshot is taken before the foreign requests and compared after them, so any change
        // they made, even a partial one, shows.
        const std::string before = snapshot();
        for (const httplib::Headers &headers : foreign)
            EXPECT_EQ(send(headers).text, c.refused) << c.what << " from " << headers.begin()->second;
        EXPECT_EQ(snapshot(), before) << c.what;
        // The successful request runs after the snapshot check, so its change does not affect it.
        EXPECT_EQ(send(ownPages[n++ % std::size(ownPages)]).text, c.done) << c.what;
    }

    // The management page neither logs in nor shows what the service holds.
    for (const httplib::Headers &headers : foreign) {
        // With a foreign header set, even a valid management cookie must not show the page's
        // content.
        httplib::Headers withCookie = headers;
        withCookie.emplace("Cookie", manager);
        auto shown = client_->Get(kManagement.c_str(), withCookie);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->body.find("注册帐号"), std::string::npos) << headers.begin()->second;
        // A correct management login sent with foreign headers gets the error text and no cookie.
        auto in = client_->Get(target(kManagement, {{"USER", "varneskold"}, {"PWD", "manager-1"}}).c_str(),
                               headers);
        ASSERT_TRUE(in);
        EXPECT_FALSE(in->has_header("Set-Cookie")) << headers.begin()->second;
        EXPECT_NE(in->body.find("用户名或密码错误"), std::string::npos) << headers.begin()->second;
    }
    // Each own-page header set must allow the management login.
    for (const httplib::Headers &headers : ownPages) {
        auto in = client_->Get(target(kManagement, {{"USER", "varneskold"}, {"PWD", "manager-1"}}).c_str(),
                               headers);
        ASSERT_TRUE(in);
        EXPECT_TRUE(in->has_header("Set-Cookie"));
    }
}

// The same account limits, tested on the store alone without the HTTP layer, on each backend.
class AccountLimits : public BackendTest {};
RADIRIVO_ON_BOTH_BACKENDS(AccountLimits);

using radirivo::service::Store;

// An upload is refused when two are already stored in the last 60 seconds. At 1060, only the one
// from 1001 is inside the window, since the one from 1000 is 60 seconds old, so it is saved. At
// 1061, only 1060 is inside, so it is saved. At 1062, 1060 and 1061 fill the window. User2 has its
// own count, and an unknown account gets NoSuchAccount.
TEST_P(AccountLimits, UploadsAreCountedOverAnyMinute) {
    auto store = db_->openStore();
    ASSERT_TRUE(store->addAccount("user1", "hash", {}));
    ASSERT_TRUE(store->addAccount("user2", "hash", {}));
    struct Step {
        const char *user;
        long long at;
        Store::SaveUpload result;
    };
    const Step steps[] = {
        {"user1", 1000, Store::SaveUpload::Saved},          {"user1", 1001, Store::SaveUpload::Saved},
        {"user1", 1030, Store::SaveUpload::TooSoon},        {"user2", 1030, Store::SaveUpload::Saved},
        {"user1", 1059, Store::SaveUpload::TooSoon},        {"user1", 1060, Store::SaveUpload::Saved},
        {"user1", 1061, Store::SaveUpload::Saved},          {"user1", 1062, Store::SaveUpload::TooSoon},
        {"nobody", 5000, Store::SaveUpload::NoSuchAccount},
    };
    for (const Step &s : steps)
        EXPECT_EQ(store->saveUpload(s.user, std::to_string(s.at), "", s.at), s.result)
            << s.user << " at " << s.at;
    // The stored uploads are 1000, 1001, 1060 and 1061; refused ones leave no row.
    EXPECT_EQ(store->uploadCount("user1"), 4);
    // The fasting value is the time as text, so the newest stored upload reads "1061".
    EXPECT_EQ(store->upload("user1")->fasting, "1061");
}

TEST_P(AccountLimits, UploadsSentAtOnceAreCountedOneAfterTheOther) {
    auto store = db_->openStore();
    ASSERT_TRUE(store->addAccount("user1", "hash", {}));
    std::atomic<int> saved{0};
    std::vector<std::thread> uploads;
    for (int i = 0; i < 8; ++i)
        uploads.emplace_back(
            [&] { saved += store->saveUpload("user1", "x", "y", 5000) == Store::SaveUpload::Saved; });
    // Eight uploads at the same moment must see each other's rows, so the check and the insert
    // have to act as one step per upload.
    for (auto &t : uploads)
        t.join();
    // Exactly two, the allowance for one minute.
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(store->uploadCount("user1"), 2);
}

// Uploads 31 seconds apart never put more than two in a 60-second window (upload i and i + 2 are
// 62 seconds apart), so all 105 are saved and only the cap on kept uploads removes any.
TEST_P(AccountLimits, TheNewestHundredUploadsOfAnAccountAreKept) {
    auto store = db_->openStore();
    ASSERT_TRUE(store->addAccount("user1", "hash", {}));
    ASSERT_TRUE(store->addAccount("user2", "hash", {}));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(store->saveUpload("user2", "other", "", 31 * i), Store::SaveUpload::Saved);
    for (int i = 0; i < 105; ++i)
        ASSERT_EQ(store->saveUpload("user1", std::to_string(i), "", 31 * i), Store::SaveUpload::Saved) << i;
    // 105 saved minus the five oldest (0 to 4) leaves 100.
    EXPECT_EQ(store->uploadCount("user1"), 100);
    EXPECT_EQ(store->upload("user1")->fasting, "104");
    const Rows oldest = db_->query("SELECT fasting FROM upload WHERE account = 'user1' ORDER BY id LIMIT 1");
    // The oldest row left is upload 5.
    EXPECT_EQ(oldest.at(0).at(0), "5");
    // The cap removes only the uploading account's oldest rows.
    EXPECT_EQ(store->uploadCount("user2"), 3) << "another account's uploads stay";
}

TEST_P(AccountLimits, ALoginBeyondTwentySessionsEndsTheOldestAndNeverItsOwn) {
    auto store = db_->openStore();
    ASSERT_TRUE(store->addAccount("user1", "hash", {}));
    // Expired sessions go first; then, logins of one second tie and any of the others goes.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(store->addSession("expired-" + std::to_string(i), "user1", 150, 100, 0));
    // The five sessions made at 100 and expiring at 150 have passed by the time the live logins
    // come at 200.
    for (int i = 0; i < 25; ++i) {
        // live-99, live-98 and so on down to live-75: each new token sorts before every earlier
        // one, so a tie broken by token order would pick the new session to end.
        const std::string token = "live-" + std::to_string(99 - i); // each sorts before the others
        ASSERT_TRUE(store->addSession(token, "user1", 10000, 200, 0));
        // The session just added must survive its own login's trimming.
        EXPECT_EQ(store->sessionAccount(token, 200), "user1") << "the new session " << i << " ended";
    }
    // 30 sessions added, trimmed to 20, with the five expired ones among those removed.
    EXPECT_EQ(db_->query("SELECT count(*) FROM session WHERE account = 'user1'").at(0).at(0), "20");
    EXPECT_EQ(db_->query("SELECT count(*) FROM session WHERE expires = 150").at(0).at(0), "0");
}

TEST_P(AccountLimits, LoginsOfOneAccountAtOnceAllStoreTheirSessionsAndStayBounded) {
    auto store = db_->openStore();
    ASSERT_TRUE(store->addAccount("user1", "hash", {}));
    // Sixteen threads each add 50 sessions for one account.
    constexpr int kThreads = 16, kLogins = 50;
    std::atomic<int> stored{0}, failed{0};
    std::vector<std::thread> logins;
    for (int t = 0; t < kThreads; ++t) {
        // Each session expires at a different time (10000 + i) and all are made at 100, so
        // trimming mostly has to break ties among sessions of the same moment.
        logins.emplace_back([&, t] {
            for (int i = 0; i < kLogins; ++i) {
                try {
                    stored += store->addSession("t" + std::to_string(t) + "-" + std::to_string(i), "user1",
                                                10000 + i, 100, 0);
                } catch (const std::exception &) {
                    ++failed; // two logins ending the same old sessions waited for each other
                }
            }
        });
    }
    for (auto &t : logins)
        t.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(stored, kThreads * kLogins);
    // While logins run at once, each can trim before the others commit, so the table may briefly
    // hold more than 20; the bound allows one extra per thread.
    EXPECT_LE(std::stoi(db_->query("SELECT count(*) FROM session").at(0).at(0)), 20 + kThreads);
    // A single login made with nothing else running trims the table back to exactly twenty.
    ASSERT_TRUE(store->addSession("last", "user1", 20000, 100, 0));
    EXPECT_EQ(db_->query("SELECT count(*) FROM session").at(0).at(0), "20");
}

// Every password change gives the account a new generation. A session is stored and found only
// when it carries the generation that its login read.
TEST_P(AccountLimits, ASessionIsStoredOnlyForThePasswordTheLoginChecked) {
    auto store = db_->openStore();
    ASSERT_TRUE(store->addAccount("user1", "hash-1", {}));
    const auto before = store->credentials("user1");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->passwordHash, "hash-1");
    ASSERT_TRUE(store->setPasswordHash("user1", "hash-2"));
    const auto after = store->credentials("user1");
    ASSERT_TRUE(after);
    // Setting a new hash must change the generation, which is what sessions are checked against.
    EXPECT_NE(after->generation, before->generation);
    // A login that checked the password before the change is refused, and nothing is stored for
    // it.
    EXPECT_FALSE(store->addSession("checked-before", "user1", 10000, 100, before->generation));
    EXPECT_EQ(store->sessionAccount("checked-before", 100), std::nullopt);
    // A session stored with the current generation is accepted.
    EXPECT_TRUE(store->addSession("checked-after", "user1", 10000, 100, after->generation));
    // A login whose session lands just after the change committed: the change did not see
    // it to end it, and it must not count.
    db_->query(
        std::string("INSERT INTO session(token_hash, account, expires, password_generation) VALUES (") +
        (GetParam() == Backend::SQLite ? "x'6c617465'" : "'\\x6c617465'") + ", 'user1', 10000, " +
        std::to_string(before->generation) + ")");
    // A row written straight to the table with the earlier generation must still not resolve, so
    // sessionAccount checks the generation itself and does not rely on the change having deleted
    // every older row. The insert is spelled differently per backend: a blob literal on SQLite and
    // an escaped bytea string on the other.
    EXPECT_EQ(store->sessionAccount("late", 100), std::nullopt);
    // An unknown account gets no session and no credentials.
    EXPECT_FALSE(store->addSession("no-account", "nobody", 10000, 100, 0));
    EXPECT_EQ(store->credentials("nobody"), std::nullopt);
}

TEST(CrossSite, TheServicesOwnPagesAndTheProgramAreAcceptedAndOthersNot) {
    struct Case {
        const char *host, *origin, *fetchSite;
        bool crossSite;
    };
    // Sec-Fetch-Site is matched regardless of case, and same-site is treated as foreign. An Origin
    // must equal the Host exactly: same host, regardless of case, and same port, with https's
    // default of 443 equal to an omitted port. An Origin with a path, user info, a longer host
    // name or a broken IPv6 bracket is foreign, and so is any Origin when Host is empty.
    const Case cases[] = {
        {"127.0.0.1:8731", "", "", false}, // the desktop program
        {"127.0.0.1:8731", "http://127.0.0.1:8731", "", false},
        {"127.0.0.1:8731", "", "same-origin", false},
        {"127.0.0.1:8731", "", "none", false},
        {"127.0.0.1:8731", "", "Cross-Site", true},
        {"127.0.0.1:8731", "", "same-site", true},
        {"127.0.0.1:8731", "http://127.0.0.1:8731", "cross-site", true},
        {"127.0.0.1:8731", "http://127.0.0.1:8732", "", true},
        {"127.0.0.1:8731", "http://127.0.0.2:8731", "", true},
        {"127.0.0.1:8731", "null", "", true},
        {"127.0.0.1:8731", "file://", "", true},
        {"127.0.0.1:8731", "http://127.0.0.1:8731/", "", true}, // an origin has no path
        {"", "http://127.0.0.1:8731", "", true},                // nothing to compare with
        // Behind a TLS-terminating proxy: the scheme's port stands for a port left out.
        {"Sugar.Example.org", "https://sugar.example.org", "", false},
        {"sugar.example.org:443", "https://sugar.example.org", "", false},
        {"sugar.example.org", "https://sugar.example.org:443", "", false},
        {"sugar.example.org", "https://sugar.example.org:8443", "", true},
        {"sugar.example.org", "http://sugar.example.org.evil.example", "", true},
        {"sugar.example.org", "https://evil@sugar.example.org", "", true},
        {"[::1]:8731", "http://[::1]:8731", "", false},
        {"[::1]:8731", "http://[::2]:8731", "", true},
        {"[::1]:8731", "http://[::1", "", true},
    };
    for (const Case &c : cases) {
        // The context holds the client address, Host, Origin and Sec-Fetch-Site, in that order;
        // the address is fixed here.
        const radirivo::service::RequestContext context{"127.0.0.1", c.host, c.origin, c.fetchSite};
        EXPECT_EQ(radirivo::service::isCrossSite(context), c.crossSite)
            << "Host " << c.host << ", Origin " << c.origin << ", Sec-Fetch-Site " << c.fetchSite;
    }
}

using radirivo::service::LoginThrottle;

TEST(LoginThrottle, TenWrongPasswordsAMinuteFromOneAddressAndItsLoginsWaitForTheMinute) {
    LoginThrottle throttle(10, 60);
    // Ten wrong passwords at 1000 to 1009 from one address fill the limit of ten in 60 seconds.
    for (int t = 0; t < 10; ++t) {
        auto attempt = throttle.attempt("192.0.2.1", 1000 + t);
        ASSERT_TRUE(attempt.admitted()) << t;
        attempt.wrong();
    }
    EXPECT_FALSE(throttle.attempt("192.0.2.1", 1010).admitted());
    // If the refusal at 1010 had been counted, the window would still be full at 1059; the check
    // shows it still refuses for the original ten.
    EXPECT_FALSE(throttle.attempt("192.0.2.1", 1059).admitted()) << "a refused login counts for nothing";
    EXPECT_TRUE(throttle.attempt("192.0.2.2", 1010).admitted()) << "another address";
    // At 1060 the failure from 1000 falls out, since a failure counts only while it is less than
    // 60 seconds old, leaving nine. This admitted attempt is never marked wrong.
    EXPECT_TRUE(throttle.attempt("192.0.2.1", 1060).admitted()) << "the first wrong one is a minute old";
    {
        auto attempt = throttle.attempt("192.0.2.1", 1060);
        ASSERT_TRUE(attempt.admitted());
        attempt.wrong();
    }
    // One more wrong at 1060 brings the count back to ten: 1001 to 1009 plus 1060.
    EXPECT_FALSE(throttle.attempt("192.0.2.1", 1060).admitted()) << "ten within the minute again";
    // At 500, every recorded failure lies in the future, so none counts and the attempt is
    // admitted.
    EXPECT_TRUE(throttle.attempt("192.0.2.1", 500).admitted())
        << "failures after now (a clock set back) lapse";

    // Right passwords cost nothing; wrong ones spread out never add up to ten.
    for (int t = 0; t < 30; ++t) {
        // Attempts come every 7 seconds and every second one is wrong, so a failure comes every 14
        // seconds. A 60-second window then holds at most five failures (for example 2000, 2014,
        // 2028, 2042 and 2056), never ten.
        auto attempt = throttle.attempt("192.0.2.3", 2000 + 7 * t);
        ASSERT_TRUE(attempt.admitted()) << t;
        if (t % 2 == 0)
            attempt.wrong();
    }
}

TEST(LoginThrottle, CountsNothingWithoutALimit) {
    // A limit of 0 turns the throttle off: thirty wrong passwords from one address at the same
    // moment are all admitted.
    LoginThrottle throttle(0, 60); // behind a proxy, whose address every client shares
    for (int i = 0; i < 30; ++i) {
        auto attempt = throttle.attempt("127.0.0.1", 1000);
        ASSERT_TRUE(attempt.admitted()) << i;
        attempt.wrong();
    }
}

TEST(LoginThrottle, LoginsUnderWayCountUntilTheyAreFoundRight) {
    LoginThrottle throttle(10, 60);
    // An attempt that is admitted and not yet marked wrong counts against the limit for as long as
    // its object lives.
    std::vector<LoginThrottle::Attempt> underWay;
    for (int i = 0; i < 10; ++i) {
        underWay.push_back(throttle.attempt("192.0.2.1", 1000));
        ASSERT_TRUE(underWay.back().admitted()) << i;
    }
    // Ten open checks fill the limit even though none has been marked wrong yet.
    EXPECT_FALSE(throttle.attempt("192.0.2.1", 1000).admitted()) << "a burst has ten checks at most";
    // Destroying the attempts without calling wrong() treats them as right passwords and frees
    // their places.
    underWay.clear(); // all found right
    EXPECT_TRUE(throttle.attempt("192.0.2.1", 1000).admitted());
}

TEST(LoginThrottle, CountsAnIPv6ClientByItsNetwork) {
    struct Case {
        const char *a, *b;
        bool together;
    };
    // The first pair differ only after the first 64 bits and are counted together; the second pair
    // differ in bit 64 and are counted apart, so the network is the first 64 bits. An IPv4-mapped
    // address counts as the plain IPv4 one, and two neighbouring IPv4 addresses count apart.
    const Case cases[] = {
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff:1:2:3", true},
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"::ffff:192.0.2.1", "192.0.2.1", true},
        {"192.0.2.1", "192.0.2.2", false},
    };
    for (const Case &c : cases) {
        // With a limit of one, a single wrong password from one network refuses the next attempt
        // from the same network.
        LoginThrottle throttle(1, 60);
        throttle.attempt(c.a, 1000).wrong();
        EXPECT_EQ(throttle.attempt(c.b, 1000).admitted(), !c.together) << c.a << " and " << c.b;
    }
}
