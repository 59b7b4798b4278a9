// The radirivo-service program itself: arguments, seeding, serving, its log and a clean stop on SIGTERM.
#include "ServiceFixture.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace radirivo::service::testing;

namespace {

// Reads the program's path from RADIRIVO_SERVICE_BINARY and throws when it is unset, so a process
// test fails at once instead of running nothing.
const char *serviceBinary() {
    const char *binary = std::getenv("RADIRIVO_SERVICE_BINARY");
    if (!binary)
        throw std::runtime_error("RADIRIVO_SERVICE_BINARY is not set");
    return binary;
}

// radirivo-service started on a free port with the given arguments; its standard
// error goes to a file of its own.
class RunningService {
public:
    // Forks and execs the program with "--port 0" ahead of the given arguments, then reads its
    // standard output up to the first newline and takes the digits after the last colon as the
    // port. A line ending in ":41233", for example, gives port 41233. If the child exits before
    // writing a newline, the line has no colon and the constructor throws.
    explicit RunningService(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        // The binary must be first because execv runs argv[0] and the program sees it as its own
        // name.
        args.insert(args.begin(), {serviceBinary(), "--port", "0"});
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // The child's standard output becomes the pipe's write end, so the parent can read the
            // line that announces the port.
            dup2(out[1], STDOUT_FILENO);
            // logs_ is built before this body runs, so its folder already exists when the child
            // creates stderr.txt in it.
            const int err = ::open(stderrFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            // Both pipe ends are closed after dup2 so that standard output is the child's only
            // write end; once the child exits, the parent's read then sees end of file.
            close(out[0]);
            close(out[1]);
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails; _exit ends the forked copy without unwinding into the
            // test's code or running the parent's exit handlers.
            _exit(127);
        }
        // The parent must drop its own write end, or the read below would never see end of file if
        // the child died without a newline.
        close(out[1]);
        std::string line;
        char ch = 0;
        // Reads one byte at a time so nothing after the first line is taken from the pipe; the
        // loop also stops at end of file.
        while (read(out[0], &ch, 1) == 1 && ch != '\n')
            line += ch;
        close(out[0]);
        // rfind uses the last colon, so colons earlier in the line, such as in an address, do not
        // matter.
        const size_t colon = line.rfind(':');
        if (colon == std::string::npos)
            throw std::runtime_error("the service did not start: " + line);
        port_ = std::stoi(line.substr(colon + 1));
    }
    // stop() sets pid_ to -1, so a test that already stopped the service is not signalled or
    // waited on a second time.
    ~RunningService() {
        if (pid_ > 0)
            stop();
    }

    // Stops the service with SIGTERM; its exit status.
    int stop() {
        // Sends SIGTERM and blocks until the child exits; the raw wait status is returned for
        // WIFEXITED and WEXITSTATUS.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    // Reads everything the process wrote to standard error so far; after stop() this is its whole
    // log.
    std::string stderrText() const {
        std::ifstream in(stderrFile());
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }

private:
    // The file lives in logs_, so it is removed together with the RunningService.
    std::string stderrFile() const { return (logs_.path() / "stderr.txt").string(); }

    TempDir logs_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Takes a by value and appends b's elements, so a call such as serviceArguments() + {"--seed"}
// adds flags after the database arguments.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Maps a wait status, as std::system and waitpid return it, to the exit code, or to -1 when the
// process did not exit normally (for example, killed by a signal).
int exitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// BackendTest's SetUp gives each case a fresh data folder and, for PostgreSQL, its own schema, or
// skips the case when no server is available.
class ServiceProcess : public BackendTest {};
RADIRIVO_ON_BOTH_BACKENDS(ServiceProcess);

// The seeded demo account logs in, SIGTERM ends the process with status 0, and the seeded file is
// still in the data folder afterwards.
TEST_P(ServiceProcess, SeedsServesAndStopsOnTerm) {
    RunningService service(db_->serviceArguments() + std::vector<std::string>{"--seed"});
    httplib::Client client("127.0.0.1", service.port());
    auto r = client.Get(target("/info_Sugar/chklogin.asp", {{"USER", "demo"}, {"PWD", "demo123"}}).c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(bodyText(r->body), "登录成功！");

    const int status = service.stop();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::exists(db_->dataDir() / "AD" / "AD_7.JPG"));
}

// With --wrong-logins 1, a single wrong password from this address makes even the right password
// get the same refusal.
TEST_P(ServiceProcess, TakesTheCountOfWrongLoginsAnAddressMaySend) {
    RunningService service(db_->serviceArguments() +
                           std::vector<std::string>{"--seed", "--wrong-logins", "1"});
    httplib::Client client("127.0.0.1", service.port());
    auto login = [&](const char *password) {
        auto r =
            client.Get(target("/info_Sugar/chklogin.asp", {{"USER", "demo"}, {"PWD", password}}).c_str());
        return r ? bodyText(r->body) : std::string();
    };
    EXPECT_EQ(login("wrong"), "当前用户不存在");
    EXPECT_EQ(login("demo123"), "当前用户不存在") << "one wrong password used up the minute";
}

TEST_P(ServiceProcess, LogNamesPathsAndKeysButNoValues) {
    RunningService service(db_->serviceArguments() + std::vector<std::string>{"--seed", "--log"});
    httplib::Client client("127.0.0.1", service.port());
    const std::string password = "Geheim-Wort-42";
    ASSERT_TRUE(
        client.Get(target("/info_Sugar/chklogin.asp", {{"USER", "demo"}, {"PWD", password}}).c_str()));
    // A password holding '&' would give a raw client's query a key made of its tail.
    ASSERT_TRUE(client.Get("/Info_Sugar/changePWD.asp?USER=demo&PWD=abc&tail-of-Geheim"));
    // target with an empty path yields "?USER=demo&..."; substr(1) drops the '?' to leave a form
    // body.
    const std::string form =
        target("", {{"USER", "demo"}, {"beforEateValue", "Geheim"}, {"afterEateValue", ""}});
    ASSERT_TRUE(
        client.Post("/info_Sugar/f_UpdateTestData.asp", form.substr(1), "application/x-www-form-urlencoded"));
    service.stop();

    const std::string log = service.stderrText();
    // The log is expected to show each key's name joined by '&' but no values; the stray key
    // without '=' on the previous request appears as '*'.
    EXPECT_NE(log.find("GET /info_Sugar/chklogin.asp?USER&PWD 200"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /Info_Sugar/changePWD.asp?USER&PWD&* 200"), std::string::npos) << log;
    EXPECT_NE(log.find("POST /info_Sugar/f_UpdateTestData.asp?USER&beforEateValue&afterEateValue 200"),
              std::string::npos)
        << log;
    // Neither the password's text nor the user name "demo" may appear anywhere in the log.
    EXPECT_EQ(log.find("Geheim"), std::string::npos) << log;
    EXPECT_EQ(log.find("demo"), std::string::npos) << "no value of any key: " << log;
}

// Each case must make the program exit with status 2: missing or invalid arguments, an unsupported
// database scheme, a missing config file, a config line without '=', a log value it refuses, a
// config with no data folder, and a non-loopback bind without public.
TEST(ServiceArguments, AreRefusedWithUsageStatus) {
    TempDir dir;
    const std::string config = (dir.path() / "service.conf").string();
    // Truncates the config file before each case that brings its own text; nullptr cases do not
    // read this file.
    auto write = [&](const char *text) { std::ofstream(config, std::ios::trunc) << text; };
    struct Case {
        const char *configText; // written to config before the run, or nullptr
        std::string args;
    };
    const Case cases[] = {
        {nullptr, ""},
        {nullptr, "--port 70000 --data /tmp/x"},
        {nullptr, "--data"},
        {nullptr, "--bogus"},
        {nullptr, "--data /tmp/x --database mysql://localhost/radirivo"},
        {nullptr, "--data /tmp/x --wrong-logins -1"},
        {nullptr, "--data /tmp/x --wrong-logins some"},
        {nullptr, "--config " + (dir.path() / "missing.conf").string()},
        {"data = /tmp/x\nport 8731\n", "--config " + config},
        {"data = /tmp/x\nlog = sometimes\n", "--config " + config},
        {"# no data folder\nport = 0\n", "--config " + config},
        {"data = /tmp/x\nbind = 0.0.0.0\n", "--config " + config}, // reachable without public = yes
    };
    for (const Case &c : cases) {
        if (c.configText)
            write(c.configText);
        // Output is discarded; only the exit status is checked.
        const std::string cmd = std::string(serviceBinary()) + " " + c.args + " >/dev/null 2>&1";
        EXPECT_EQ(exitCode(std::system(cmd.c_str())), 2)
            << c.args << " " << (c.configText ? c.configText : "");
    }
}

// Every connection is a file descriptor; a soft limit of 1024 would let a thousand
// idle clients shut everyone else out.
TEST(ServiceStart, TakesAsManyFileDescriptorsAsTheSystemAllows) {
    // Lowers the soft limit to 256 (or to the hard limit if that is lower) so the child inherits a
    // low soft limit, and restores it as soon as the child has started.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_max, 256); // what the service inherits
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    TempDir data;
    RunningService service({"--data", data.path().string()});
    setrlimit(RLIMIT_NOFILE, &saved);
    // The Linux /proc limits table has a "Max open files" row whose first two fields after the
    // label are the soft and hard limits; they are equal only if the service raised its soft limit
    // to the hard one.
    std::ifstream limits("/proc/" + std::to_string(service.pid()) + "/limits");
    std::string line;
    while (std::getline(limits, line) && !line.starts_with("Max open files")) {
    }
    std::istringstream fields(line.substr(std::strlen("Max open files")));
    std::string soft, hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, hard) << line;
}

TEST(ServiceStart, TellsLoopbackAddressesFromOthers) {
    for (const char *address : {"127.0.0.1", "127.8.9.10", "::1", "localhost", "LocalHost"})
        EXPECT_TRUE(radirivo::service::isLoopbackAddress(address)) << address;
    for (const char *address : {"0.0.0.0", "::", "192.168.1.20", "10.0.0.1", "example.com", "",
                                "127.0.0.1.example.com", "::ffff:10.0.0.1"})
        EXPECT_FALSE(radirivo::service::isLoopbackAddress(address)) << address;
}

// The protocol sends passwords in the query of plain HTTP: a service others can reach
// is started only when asked for in so many words, and then says what it needs.
TEST(ServiceStart, ListensBeyondLoopbackOnlyWithPublicAndThenWarnsOfPasswords) {
    {
        TempDir dir;
        const std::string cmd = std::string(serviceBinary()) + " --port 0 --data " + dir.path().string() +
                                " --bind 0.0.0.0 2>" + (dir.path() / "err.txt").string() + " >/dev/null";
        const int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
        std::ifstream err(dir.path() / "err.txt");
        const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("--public"), std::string::npos) << text;
    }
    TempDir data;
    // With --public, the service answers requests and, by the time it is stopped, has written a
    // warning that mentions passwords and TLS.
    RunningService open({"--data", data.path().string(), "--bind", "0.0.0.0", "--public"});
    httplib::Client client("127.0.0.1", open.port());
    auto r = client.Get(target("/info_Sugar/chkExist.asp", {{"USER", "someone"}}).c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(bodyText(r->body), "帐号可用");
    open.stop();
    const std::string warning = open.stderrText();
    EXPECT_NE(warning.find("password"), std::string::npos) << warning;
    EXPECT_NE(warning.find("TLS"), std::string::npos) << warning;

    // A service on loopback alone writes no such warning.
    TempDir localData;
    RunningService local({"--data", localData.path().string()});
    local.stop();
    EXPECT_EQ(local.stderrText().find("TLS"), std::string::npos) << "no warning on loopback";
}

// printf turns the literal "\n" and "\r\n" into line ends. An empty input must fail with status 2,
// and a trailing CR LF must not become part of the password.
TEST_P(ServiceProcess, SetsTheManagementPasswordFromStandardInput) {
    std::string cmd = serviceBinary();
    for (const std::string &arg : db_->serviceArguments())
        cmd += " '" + arg + "'";
    cmd += " --set-manager-password >/dev/null 2>&1";
    auto run = [&](const char *input) {
        return exitCode(std::system(("printf '" + std::string(input) + "' | " + cmd).c_str()));
    };
    EXPECT_EQ(run(""), 2) << "no password";
    EXPECT_EQ(run("first-pw\\n"), 0);
    EXPECT_EQ(run("second-pw\\r\\n"), 0) << "again: the password is replaced";

    // Once the command-line runs have exited, an in-process Service opens the same data folder and
    // database. Only the second password should then log in as varneskold.
    radirivo::service::ServiceOptions options;
    options.port = 0;
    db_->configure(options);
    radirivo::service::Service service(options);
    ASSERT_TRUE(service.start());
    httplib::Client client("127.0.0.1", service.port());
    for (const auto &[password, reply] :
         {std::pair{"first-pw", "当前用户不存在"}, {"second-pw", "登录成功！"}}) {
        auto r = client.Get(
            target("/info_Sugar/chklogin.asp", {{"USER", "varneskold"}, {"PWD", password}}).c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(bodyText(r->body), reply) << password;
    }
}

// Two processes behind one address share every user: a session opened on one is
// honoured by the other, and a name registered at once on both is given out once.
// The second reads its options from a configuration file, as the installed one does.
TEST_P(ServiceProcess, TwoProcessesOnOneDatabaseServeTheSameUsers) {
    // The second process reads a config file with a comment, leading spaces and '=' both with and
    // without surrounding spaces, pointing at the same data folder and database.
    TempDir confDir;
    const auto config = confDir.path() / "radirivo-service.conf";
    {
        std::ofstream out(config);
        out << "# as installed, with this test's folders\n  data = " << db_->dataDir().string() << "\n";
        if (!db_->url().empty())
            out << "database=" << db_->url() << "\n";
        out << "threads = 8\nlog = no\n";
    }
    // The first process seeds the database and is started before the second, so the demo account
    // exists for both.
    RunningService first(db_->serviceArguments() + std::vector<std::string>{"--seed"});
    RunningService second({"--config", config.string()});
    httplib::Client one("127.0.0.1", first.port()), two("127.0.0.1", second.port());
    auto text = [](const httplib::Result &r) { return r ? bodyText(r->body) : std::string("(no answer)"); };

    auto login = one.Get(target("/info_Sugar/chklogin.asp", {{"USER", "demo"}, {"PWD", "demo123"}}).c_str());
    ASSERT_EQ(text(login), "登录成功！");
    // The cookie to send back is the name=value pair before the first ';' of Set-Cookie.
    const std::string setCookie = login->get_header_value("Set-Cookie");
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));
    const auto upload =
        target("/info_Sugar/f_UpdateTestData.asp",
               {{"USER", "demo"}, {"beforEateValue", "时间;检测值||2024-05-01;6.2"}, {"afterEateValue", ""}});
    EXPECT_EQ(text(two.Get(upload.c_str(), {{"Cookie", cookie}})), "同步成功！")
        << "the session opened on the first";
    EXPECT_EQ(text(two.Get(upload.c_str())), "发生错误，请稍后重试") << "and none without it";

    // Each registration pays its slow hash after seeing the name free, so all of them
    // reach the insert together; the database's key decides.
    constexpr int kRacers = 4;
    // Each racer registers the same name with its own password, pw-0 to pw-3, through a client on
    // the first or second process depending on whether its index is even.
    std::atomic<int> added{0}, taken{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i) {
        racers.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", i % 2 ? second.port() : first.port());
            const std::string reply = text(c.Get(
                target("/info_Sugar/_AddUser.asp", {{"USER", "同名"},
                                                    {"PWD", radirivo::md5Hex("pw-" + std::to_string(i))},
                                                    {"Name", ""},
                                                    {"sex", "无"},
                                                    {"age", ""},
                                                    {"country", ""},
                                                    {"addr", ""},
                                                    {"bl", ""},
                                                    {"phone", ""},
                                                    {"Email", ""}})
                    .c_str()));
            added += reply == "用户添加成功";
            taken += reply == "帐号已经被占用";
        });
    }
    for (auto &t : racers)
        t.join();
    EXPECT_EQ(added, 1);
    EXPECT_EQ(taken, kRacers - 1);
    EXPECT_EQ(db_->query("SELECT count(*) FROM account WHERE name = '同名'").at(0).at(0), "1");
    // -1 means no password worked, an index means exactly one did, and -2 means more than one did;
    // each check uses the other process than the racer used.
    int winner = -1;
    for (int i = 0; i < kRacers; ++i) {
        const auto r = (i % 2 ? one : two)
                           .Get(target("/info_Sugar/chklogin.asp",
                                       {{"USER", "同名"}, {"PWD", "pw-" + std::to_string(i)}})
                                    .c_str());
        if (text(r) == "登录成功！")
            winner = winner == -1 ? i : -2;
    }
    EXPECT_GE(winner, 0) << "exactly one racer's password opens the account, on either process";

    // Both processes must exit with status 0 after SIGTERM.
    EXPECT_EQ(exitCode(first.stop()), 0);
    EXPECT_EQ(exitCode(second.stop()), 0);
}
