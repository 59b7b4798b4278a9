// The radirivo-service program itself: arguments, seeding, serving and a clean stop on SIGTERM.
#include "ServiceFixture.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace radirivo::service::testing;

TEST(ServiceProcess, SeedsServesAndStopsOnTerm) {
    const char *binary = std::getenv("RADIRIVO_SERVICE_BINARY");
    ASSERT_NE(binary, nullptr);
    TempDir dir;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(binary, binary, "--port", "0", "--seed", "--data", dir.path().c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char ch = 0;
    while (read(out[0], &ch, 1) == 1 && ch != '\n')
        line += ch;
    close(out[0]);
    const size_t colon = line.rfind(':');
    ASSERT_NE(colon, std::string::npos) << line;
    const int port = std::stoi(line.substr(colon + 1));

    httplib::Client client("127.0.0.1", port);
    auto r = client.Get(target("/info_Sugar/chklogin.asp", {{"USER", "demo"}, {"PWD", "demo123"}}).c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(bodyText(r->body), "登录成功！");

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "AD" / "AD_7.JPG"));
}

TEST(ServiceProcess, RefusesBadArguments) {
    const char *binary = std::getenv("RADIRIVO_SERVICE_BINARY");
    ASSERT_NE(binary, nullptr);
    for (const std::string args : {"", "--port 70000 --data /tmp/x", "--data", "--bogus"}) {
        const std::string cmd = std::string(binary) + " " + args + " >/dev/null 2>&1";
        const int status = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    }
}
