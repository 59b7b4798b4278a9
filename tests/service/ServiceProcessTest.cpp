// The radirivo-service program itself: arguments, seeding, serving, its log and a clean stop on SIGTERM.
#include "ServiceFixture.h"

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace radirivo::service::testing;

namespace {

const char *serviceBinary() {
    const char *binary = std::getenv("RADIRIVO_SERVICE_BINARY");
    if (!binary)
        throw std::runtime_error("RADIRIVO_SERVICE_BINARY is not set");
    return binary;
}

// radirivo-service started with a fresh data folder and the given arguments; its
// standard error goes to a file in that folder.
class RunningService {
public:
    explicit RunningService(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe failed");
        args.insert(args.begin(), {serviceBinary(), "--port", "0", "--data", dir_.path().string()});
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            const int err = ::open(stderrFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char *> argv;
            for (std::string &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char ch = 0;
        while (read(out[0], &ch, 1) == 1 && ch != '\n')
            line += ch;
        close(out[0]);
        const size_t colon = line.rfind(':');
        if (colon == std::string::npos)
            throw std::runtime_error("the service did not start: " + line);
        port_ = std::stoi(line.substr(colon + 1));
    }
    ~RunningService() {
        if (pid_ > 0)
            stop();
    }

    // Stops the service with SIGTERM; its exit status.
    int stop() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    std::string stderrText() const {
        std::ifstream in(stderrFile());
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path &dir() const { return dir_.path(); }

private:
    std::string stderrFile() const { return (dir_.path() / "stderr.txt").string(); }

    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace

TEST(ServiceProcess, SeedsServesAndStopsOnTerm) {
    RunningService service({"--seed"});
    httplib::Client client("127.0.0.1", service.port());
    auto r = client.Get(target("/info_Sugar/chklogin.asp", {{"USER", "demo"}, {"PWD", "demo123"}}).c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(bodyText(r->body), "登录成功！");

    const int status = service.stop();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::exists(service.dir() / "AD" / "AD_7.JPG"));
}

TEST(ServiceProcess, LogNamesPathsAndKeysButNoValues) {
    RunningService service({"--seed", "--log"});
    httplib::Client client("127.0.0.1", service.port());
    const std::string password = "Geheim-Wort-42";
    ASSERT_TRUE(
        client.Get(target("/info_Sugar/chklogin.asp", {{"USER", "demo"}, {"PWD", password}}).c_str()));
    // A password holding '&' would give a raw client's query a key made of its tail.
    ASSERT_TRUE(client.Get("/Info_Sugar/changePWD.asp?USER=demo&PWD=abc&tail-of-Geheim"));
    const std::string form =
        target("", {{"USER", "demo"}, {"beforEateValue", "Geheim"}, {"afterEateValue", ""}});
    ASSERT_TRUE(
        client.Post("/info_Sugar/f_UpdateTestData.asp", form.substr(1), "application/x-www-form-urlencoded"));
    service.stop();

    const std::string log = service.stderrText();
    EXPECT_NE(log.find("GET /info_Sugar/chklogin.asp?USER&PWD 200"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /Info_Sugar/changePWD.asp?USER&PWD&* 200"), std::string::npos) << log;
    EXPECT_NE(log.find("POST /info_Sugar/f_UpdateTestData.asp?USER&beforEateValue&afterEateValue 200"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Geheim"), std::string::npos) << log;
    EXPECT_EQ(log.find("demo"), std::string::npos) << "no value of any key: " << log;
}

TEST(ServiceProcess, RefusesBadArguments) {
    for (const std::string args : {"", "--port 70000 --data /tmp/x", "--data", "--bogus"}) {
        const std::string cmd = std::string(serviceBinary()) + " " + args + " >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    }
}

// Every connection is a file descriptor; a soft limit of 1024 would let a thousand
// idle clients shut everyone else out.
TEST(ServiceProcess, TakesAsManyFileDescriptorsAsTheSystemAllows) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_max, 256); // what the service inherits
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    RunningService service({});
    setrlimit(RLIMIT_NOFILE, &saved);
    std::ifstream limits("/proc/" + std::to_string(service.pid()) + "/limits");
    std::string line;
    while (std::getline(limits, line) && !line.starts_with("Max open files")) {
    }
    std::istringstream fields(line.substr(std::strlen("Max open files")));
    std::string soft, hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, hard) << line;
}

TEST(ServiceProcess, TellsLoopbackAddressesFromOthers) {
    for (const char *address : {"127.0.0.1", "127.8.9.10", "::1", "localhost", "LocalHost"})
        EXPECT_TRUE(radirivo::service::isLoopbackAddress(address)) << address;
    for (const char *address : {"0.0.0.0", "::", "192.168.1.20", "10.0.0.1", "example.com", "",
                                "127.0.0.1.example.com", "::ffff:10.0.0.1"})
        EXPECT_FALSE(radirivo::service::isLoopbackAddress(address)) << address;
}

// The protocol sends passwords in the query of plain HTTP: a service others can reach
// is started only when asked for in so many words, and then says what it needs.
TEST(ServiceProcess, ListensBeyondLoopbackOnlyWithPublicAndThenWarnsOfPasswords) {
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
    RunningService open({"--bind", "0.0.0.0", "--public"});
    httplib::Client client("127.0.0.1", open.port());
    auto r = client.Get(target("/info_Sugar/chkExist.asp", {{"USER", "someone"}}).c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(bodyText(r->body), "帐号可用");
    open.stop();
    const std::string warning = open.stderrText();
    EXPECT_NE(warning.find("password"), std::string::npos) << warning;
    EXPECT_NE(warning.find("TLS"), std::string::npos) << warning;

    RunningService local({});
    local.stop();
    EXPECT_EQ(local.stderrText().find("TLS"), std::string::npos) << "no warning on loopback";
}

TEST(ServiceProcess, SetsTheManagementPasswordFromStandardInput) {
    TempDir dir;
    const std::string cmd = std::string(serviceBinary()) + " --data " + dir.path().string() +
                            " --set-manager-password >/dev/null 2>&1";
    auto run = [&](const char *input) {
        const int status = std::system(("printf '" + std::string(input) + "' | " + cmd).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run(""), 2) << "no password";
    EXPECT_EQ(run("first-pw\\n"), 0);
    EXPECT_EQ(run("second-pw\\r\\n"), 0) << "again: the password is replaced";

    radirivo::service::ServiceOptions options;
    options.port = 0;
    options.dataDir = dir.path();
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
