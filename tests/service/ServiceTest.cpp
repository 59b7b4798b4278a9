// The service's endpoints over HTTP: replies, stored effects and refused input.
#include "ServiceFixture.h"

#include "Seed.h"
#include "Store.h"

#include <atomic>
#include <thread>

using namespace radirivo::service::testing;
using radirivo::md5Hex;
using radirivo::service::seedDemoData;
using radirivo::service::SeedOptions;

// Each TEST_P of this fixture runs once for each parameter the macro instantiates. The tests use
// service_, client_, get and snapshot, which ServiceFixture provides.
class Service : public ServiceFixture {};
RADIRIVO_ON_BOTH_BACKENDS(Service);

// ServiceBusy derives from BackendTest rather than ServiceFixture, so its test builds its own
// Service with tuned options instead of using a prepared one.
class ServiceBusy : public BackendTest {};
RADIRIVO_ON_BOTH_BACKENDS(ServiceBusy);

// Case is ignored in two places. The first request upper-cases the path and lower-cases the key.
// The second does the reverse. Both must find the demo account that seeding created.
TEST_P(Service, PathsIgnoreCaseAndStaticContentIsServed) {
    SeedOptions seed;
    seedDemoData(*service_, seed);
    EXPECT_EQ(get("/INFO_SUGAR/CHKEXIST.ASP?user=demo").text, "帐号已经被占用");
    EXPECT_EQ(get("/info_sugar/chkexist.asp?USER=demo").text, "帐号已经被占用");

    auto nav = client_->Get("/nav.htm");
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->status, 200);
    EXPECT_NE(nav->body.find("健康导航"), std::string::npos);
    // The same numbered pictures are asked for in upper and in lower case. Each must come back as
    // 200 with the image/jpeg type, and only the first bytes of the body are compared.
    for (const char *picture : {"/AD/AD_0.JPG", "/ad/ad_7.jpg"}) {
        auto jpg = client_->Get(picture);
        ASSERT_TRUE(jpg);
        EXPECT_EQ(jpg->status, 200) << picture;
        EXPECT_EQ(jpg->get_header_value("Content-Type"), "image/jpeg");
        EXPECT_TRUE(jpg->body.starts_with("\xFF\xD8\xFF")) << picture;
    }
    // A HEAD request carries no body, but its Content-Length must still give the picture's size.
    // Any value above 1000 shows a real file rather than an empty reply.
    auto head = client_->Head("/AD/AD_1.JPG");
    ASSERT_TRUE(head);
    EXPECT_GT(std::stoul(head->get_header_value("Content-Length")), 1000u);
    auto mail = client_->Get("/info_sugar/Email/login.asp");
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->status, 200);

    // The demo folder announces the shipped version, so a fresh install is not asked to update.
    EXPECT_TRUE(get("/info_Sugar/f_GetVersion.asp").text.starts_with("版本号读取成功1.0.0;"));
    // The seeded demo account logs in with the password the default SeedOptions give it.
    EXPECT_EQ(get("/info_Sugar/chklogin.asp", {{"USER", "demo"}, {"PWD", "demo123"}}).text, "登录成功！");
    EXPECT_TRUE(get("/info_Sugar/f_GetInfo.asp", {{"type", "药物"}}).text.find("\r\n1,") ==
                std::string::npos);
    // The seeded 药物 list splits on CRLF into exactly five pieces. This ties the reply's line count
    // to what seeding stores.
    EXPECT_EQ(split(get("/info_Sugar/f_GetInfo.asp", {{"type", "药物"}}).text, "\r\n").size(), 5u);

    // Seeding again adds nothing.
    const std::string before = snapshot();
    // snapshot() captures the stored state, so a second seeding that duplicated any row would
    // change it.
    seedDemoData(*service_, seed);
    EXPECT_EQ(snapshot(), before);
}

TEST_P(Service, BadInputGetsAnErrorPageAndChangesNothing) {
    // The account and the one article give the bad requests below something to touch. Deletes,
    // password changes and uploads all aim at these rows.
    registerAccount("user1", "123456");
    get("/Info_Sugar/f_submit.asp",
        {{"URL", "http://a.example/1"}, {"Title", "t"}, {"User", "公用帐号"}, {"type", "饮食"}});
    // The snapshot is taken after setup, so any stored change made by one of the cases shows up in
    // the final comparison.
    const std::string before = snapshot();
    // 200 characters is over the limit for a single value but short enough for the request line.
    // The 10000-character case instead expects 414.
    const std::string longName(200, 'a');
    struct Case {
        const char *what;
        std::string target;
        int status;
        const char *text; // expected reply text, or nullptr for any
    };
    // The SQL-looking values must be answered as ordinary data, with 200 and the same not-found
    // text any unknown name gets. The refused inputs get 400, 404 or 414.
    const Case cases[] = {
        {"missing key", "/info_Sugar/chklogin.asp?USER=user1", 400, nullptr},
        {"no query", "/info_Sugar/_AddUser.asp", 400, nullptr},
        {"missing later key",
         target("/info_Sugar/f_UpdateTestData.asp", {{"USER", "user1"}, {"beforEateValue", "x"}}), 400,
         nullptr},
        {"oversized value", target("/info_Sugar/chkExist.asp", {{"USER", longName}}), 400, nullptr},
        {"oversized request line", "/info_Sugar/chkExist.asp?USER=" + std::string(10000, 'b'), 414, nullptr},
        {"invalid UTF-8",
         "/info_Sugar/_AddUser.asp?USER=%C3%28&PWD=e10adc3949ba59abbe56e057f20f883e&Name=&sex="
         "&age=&country=&addr=&bl=&phone=&Email=",
         400, nullptr},
        {"malformed escape", "/Info_Sugar/f_del.asp?URL=http%3A%2F%2Fa.example%2", 400, nullptr},
        {"NUL byte", "/Info_Sugar/f_del.asp?URL=http://a.example/1%00", 400, nullptr},
        {"injected second key", "/Info_Sugar/changePWD.asp?USER=user1&PWD=x&PWD=y", 400, nullptr},
        {"registration digest not MD5", target("/info_Sugar/_AddUser.asp", registrationKeys("eve", "plain")),
         400, nullptr},
        {"empty new password", target("/Info_Sugar/changePWD.asp", {{"USER", "user1"}, {"PWD", ""}}), 400,
         nullptr},
        {"SQL in a login",
         target("/info_Sugar/chklogin.asp", {{"USER", "user1' OR '1'='1"}, {"PWD", "' OR 1=1 --"}}), 200,
         "当前用户不存在"},
        {"SQL in a delete", target("/Info_Sugar/f_del.asp", {{"URL", "x' OR '1'='1"}}), 200,
         "没有找到当前记录，删除失败"},
        {"SQL in a category",
         target("/Info_Sugar/f_delType.asp", {{"type", "饮食'; DROP TABLE article; --"}}), 200, "类别不存在"},
        {"SQL in an upload",
         target("/info_Sugar/f_UpdateTestData.asp", {{"USER", "x'; UPDATE upload SET fasting='z"},
                                                     {"beforEateValue", "a"},
                                                     {"afterEateValue", "b"}}),
         200, "发生错误，请稍后重试"},
        {"unknown endpoint", "/info_Sugar/f_nothing.asp?USER=a", 404, nullptr},
        {"unknown path", "/etc/passwd", 404, nullptr},
        {"path traversal", "/AD/../radirivo.db", 404, nullptr},
        {"picture out of range", "/AD/AD_8.JPG", 404, nullptr},
    };
    // When text is null, only the status is pinned and the body just has to be non-empty.
    for (const Case &c : cases) {
        const Answer r = get(c.target);
        EXPECT_EQ(r.status, c.status) << c.what;
        if (c.text)
            EXPECT_EQ(r.text, c.text) << c.what;
        else
            EXPECT_FALSE(r.text.empty()) << c.what << ": an error page explains itself";
    }
    // None of the refused or SQL-looking requests changed anything stored, including the delete
    // and category-delete cases.
    EXPECT_EQ(snapshot(), before);
    // The service still answers normally after the bad requests.
    EXPECT_EQ(get("/info_Sugar/chklogin.asp", {{"USER", "user1"}, {"PWD", "123456"}}).text, "登录成功！")
        << "the service still works after the bad requests";
}

// Eight threads each submit 25 distinct articles, log in and read the feed, all interleaved. Four
// more threads race to register one name at the same time.
TEST_P(Service, ConcurrentRequestsAreSafe) {
    registerAccount("user1", "123456");
    constexpr int kThreads = 8, kPerThread = 25;
    // The counters are atomic because every thread's lambda adds to the same ones by reference.
    std::atomic<int> added{0}, loggedIn{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value so each thread builds its own URLs. The counters captured by
        // reference outlive the threads because every thread is joined before they are read.
        threads.emplace_back([&, t] {
            // Each thread has its own client, so requests run on separate connections.
            httplib::Client c("127.0.0.1", service_->port());
            for (int i = 0; i < kPerThread; ++i) {
                const std::string url = "http://a.example/" + std::to_string(t) + "/" + std::to_string(i);
                auto r1 = c.Get(target("/Info_Sugar/f_submit.asp",
                                       {{"URL", url}, {"Title", "t"}, {"User", "公用帐号"}, {"type", "饮食"}})
                                    .c_str());
                auto r2 =
                    c.Get(target("/info_Sugar/chklogin.asp", {{"USER", "user1"}, {"PWD", "123456"}}).c_str());
                auto r3 = c.Get(target("/info_Sugar/f_GetInfo.asp", {{"type", "饮食"}}).c_str());
                // A missing reply, or a feed that is not 200, counts as a failure and skips that
                // round's tallies.
                if (!r1 || !r2 || !r3 || r3->status != 200) {
                    ++failures;
                    continue;
                }
                // The comparison is a bool, so each round adds 0 or 1 to the counter.
                added += bodyText(r1->body) == "提交成功！";
                loggedIn += bodyText(r2->body) == "登录成功！";
            }
        });
    }
    // Everyone races to register the same new name: exactly one wins.
    std::atomic<int> registered{0};
    std::vector<std::thread> racers;
    // The racers start while the submitters are still running, so registration contends with the
    // other writes too.
    for (int t = 0; t < 4; ++t) {
        racers.emplace_back([&] {
            httplib::Client c("127.0.0.1", service_->port());
            auto r =
                c.Get(target("/info_Sugar/_AddUser.asp", registrationKeys("racer", md5Hex("pw"))).c_str());
            registered += r && bodyText(r->body) == "用户添加成功";
        });
    }
    // Both groups are joined before any counter is read.
    for (auto &t : threads)
        t.join();
    for (auto &t : racers)
        t.join();
    EXPECT_EQ(failures, 0);
    // Every one of the 8 × 25 = 200 submissions must report success, with none lost to the
    // concurrency.
    EXPECT_EQ(added, kThreads * kPerThread);
    EXPECT_EQ(loggedIn, kThreads * kPerThread);
    EXPECT_EQ(registered, 1);
    // The store's own count must agree with the replies, at 200 rows.
    EXPECT_EQ(service_->store().articleCount(), kThreads * kPerThread);
}

// Raw bytes are sent so the test can use methods and bodies the HTTP client would not produce, and
// read the reply head.
TEST_P(Service, RefusesOtherMethodsAndBodiesBeforeReadingThem) {
    registerAccount("user1", "123456");
    const std::string before = snapshot();
    const std::string login = "/info_Sugar/chklogin.asp?USER=user1&PWD=123456";
    struct Case {
        const char *what;
        std::string request;
        int status;
    };
    // A length announced and never sent: a service that read bodies before refusing
    // them would wait for it and answer nothing.
    const std::string never = "Content-Length: 1000000000\r\n\r\n";
    const Case cases[] = {
        {"PUT", "PUT " + login + " HTTP/1.1\r\nHost: x\r\n" + never, 405},
        {"DELETE", "DELETE /Info_Sugar/f_del.asp?URL=http://a.example/1 HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"OPTIONS", "OPTIONS " + login + " HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"PATCH", "PATCH " + login + " HTTP/1.1\r\nHost: x\r\n" + never, 405},
        {"POST where only GET is taken", "POST /info_Sugar/chklogin.asp HTTP/1.1\r\nHost: x\r\n" + never,
         405},
        {"POST to no page", "POST /nothing.asp HTTP/1.1\r\nHost: x\r\n" + never, 404},
        {"GET with a body", "GET " + login + " HTTP/1.1\r\nHost: x\r\n" + never, 413},
        {"GET with a chunked body",
         "GET " + login + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 413},
    };
    for (const Case &c : cases) {
        // rawExchange writes the request exactly as given on a new connection and returns the
        // parsed status, head and body.
        const RawAnswer r = rawExchange(service_->port(), c.request);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_FALSE(r.body.empty()) << c.what << ": an error page explains itself";
        // A 405 reply must name the methods that are allowed.
        if (c.status == 405) {
            EXPECT_NE(r.head.find("\r\nAllow: GET, HEAD"), std::string::npos) << c.what << "\n" << r.head;
        }
        // A request that announced a body the service never read must end its connection.
        // Otherwise the unread bytes would be parsed as the next request.
        if (c.request.find("Content-Length") != std::string::npos) {
            EXPECT_NE(r.head.find("\r\nConnection: close"), std::string::npos)
                << c.what << ": the unread body must not be taken for the next request\n"
                << r.head;
        }
    }
    // Refused requests, including the DELETE of an article, left the store as it was.
    EXPECT_EQ(snapshot(), before);
    // A plain GET with no body still logs in, over its own raw connection.
    const RawAnswer plain = rawExchange(service_->port(), "GET " + login + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body, "登录成功！");
}

TEST_P(ServiceBusy, ALoginThatCannotGetAHashSlotSoonIsTurnedAwayAndOthersAreStillServed) {
    // One slot and a hash of some hundred milliseconds: a burst of wrong-password logins
    // (each pays the slow hash) queues behind it.
    radirivo::service::ServiceOptions options;
    // The port is 0, and the clients below read the real port from service.port().
    options.port = 0;
    // configure runs before the hash settings are set, so any hash values it fills are replaced by
    // the ones below.
    db_->configure(options);
    options.hashSlots = 1;
    // A login waits at most 200 ms for the single slot before it is refused.
    options.hashSlotWait = std::chrono::milliseconds(200);
    // This is the same pair form as crypto_pwhash_OPSLIMIT_MIN and MEMLIMIT_MIN used elsewhere.
    // Here the first value is 96 and the second is 8 << 20 = 8388608.
    options.hashCost = {96, 8 << 20};
    radirivo::service::Service service(options);
    ASSERT_TRUE(service.start());
    // Ten logins name ten different unknown users. Each reply falls into exactly one counter: 503,
    // the unknown-user text, or anything else.
    constexpr int kLogins = 10;
    std::atomic<int> refused{0}, rejected{0}, other{0};
    std::vector<std::thread> logins;
    for (int i = 0; i < kLogins; ++i) {
        logins.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", service.port());
            auto r = c.Get(
                target("/info_Sugar/chklogin.asp", {{"USER", "u" + std::to_string(i)}, {"PWD", "wrong"}})
                    .c_str());
            if (r && r->status == 503)
                ++refused;
            else if (r && bodyText(r->body) == "当前用户不存在")
                ++rejected;
            else
                ++other;
        });
    }
    // An existence check needs no hash slot. It is sent while the logins hold or wait for the slot
    // and must still be answered.
    httplib::Client c("127.0.0.1", service.port());
    auto free = c.Get(target("/info_Sugar/chkExist.asp", {{"USER", "someone"}}).c_str());
    for (auto &t : logins)
        t.join();
    ASSERT_TRUE(free);
    EXPECT_EQ(bodyText(free->body), "帐号可用");
    // Every login either finished or was refused. At least one held the slot, and at least 10 / 2
    // = 5 gave up after the 200 ms wait.
    EXPECT_EQ(other, 0);
    EXPECT_GE(rejected, 1) << "the slot's holder finishes";
    EXPECT_GE(refused, kLogins / 2) << "the others do not wait for the slot";
}

// The connections a service keeps to a PostgreSQL server.
class ServiceConnections : public DatabaseTest {
protected:
    // Connection counting and server restarts are only exercised against PostgreSQL.
    void SetUp() override { useBackend(Backend::PostgreSQL); }
};

// A server allows each client only so many connections; a busy service waits for one of
// its own rather than fail requests past the limit.
TEST_F(ServiceConnections, StayWithinTheBoundUnderLoad) {
    // The process id in the role name keeps concurrently running test processes from sharing a
    // role.
    const std::string role = "radirivo_limited_" + std::to_string(getpid());
    // The role may hold at most 3 connections and is granted the current schema, so the service's
    // tables can be created and used under it.
    db_->query("DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role +
               " LOGIN CONNECTION LIMIT 3; GRANT ALL ON SCHEMA " +
               db_->query("SELECT current_schema()").at(0).at(0) + " TO " + role);
    radirivo::service::ServiceOptions options;
    options.port = 0;
    db_->configure(options);
    // The user is appended to the connection string so the service connects as the limited role.
    options.database += "&user=" + role;
    // The pool of 2 stays below the role's limit of 3.
    options.databaseConnections = 2;
    // The minimal hash cost keeps registration and login from slowing the test.
    options.hashCost = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
    {
        // The service lives in this block so it is destroyed before the role is dropped.
        radirivo::service::Service service(options);
        ASSERT_TRUE(service.start());
        std::atomic<int> answered{0};
        std::vector<std::thread> clients;
        // Twelve clients making ten requests each give 120 requests against only 2 connections.
        // All of them must still be answered with 200.
        for (int t = 0; t < 12; ++t) {
            clients.emplace_back([&] {
                httplib::Client c("127.0.0.1", service.port());
                for (int i = 0; i < 10; ++i) {
                    auto r = c.Get(target("/info_Sugar/f_GetInfo.asp", {{"type", "饮食"}}).c_str());
                    answered += r && r->status == 200;
                }
            });
        }
        for (auto &t : clients)
            t.join();
        EXPECT_EQ(answered, 120);
    }
    // DROP OWNED BY removes what the role owns and its grants first, which DROP ROLE needs.
    db_->query("DROP OWNED BY " + role + "; DROP ROLE " + role);
}

// A server that restarts drops every connection the service keeps open; the requests
// after it are served on new ones rather than failed.
TEST_F(ServiceConnections, AreOpenedAgainWhenTheServerDroppedThem) {
    radirivo::service::ServiceOptions options;
    options.port = 0;
    db_->configure(options);
    // Four threads let the service hold several pooled connections to the server, all of which the
    // terminate call below drops.
    options.threads = 4;
    options.hashCost = {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
    radirivo::service::Service service(options);
    ASSERT_TRUE(service.start());
    httplib::Client c("127.0.0.1", service.port());
    // Each helper returns the reply text, or "(no answer)" when no reply came, so a failure shows
    // up in the assertion message.
    auto registered = [&](const std::string &user) {
        auto r = c.Get(target("/info_Sugar/_AddUser.asp", registrationKeys(user, md5Hex("pw"))).c_str());
        return r ? bodyText(r->body) : std::string("(no answer)");
    };
    auto available = [&](const std::string &user) {
        auto r = c.Get(target("/info_Sugar/chkExist.asp", {{"USER", user}}).c_str());
        return r ? bodyText(r->body) : std::string("(no answer)");
    };
    ASSERT_EQ(registered("before"), "用户添加成功");
    ASSERT_EQ(available("before"), "帐号已经被占用");

    // The service's connections are picked out by an application_name equal to the test schema
    // name. The test's own backend is left alone.
    const Rows dropped =
        db_->query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" +
                   db_->schema() + "' AND pid <> pg_backend_pid()");
    ASSERT_FALSE(dropped.empty()) << "the service kept a connection open";
    // A read must succeed on a fresh connection after the drop.
    EXPECT_EQ(available("before"), "帐号已经被占用") << "a read";
    // A registration, which writes, must also succeed after the drop.
    EXPECT_EQ(registered("after"), "用户添加成功") << "a write, in a transaction";
    EXPECT_EQ(available("after"), "帐号已经被占用");
}
