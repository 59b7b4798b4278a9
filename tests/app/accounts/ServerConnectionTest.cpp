// Where the program finds its service and which authority it trusts for it:
// the environment, then config.ini's [server] section, then the build's
// default; and a login to a clinic's https service under its own authority.
#include "accounts/ServerConnection.h"
#include "accounts/ProgramState.h"
#include "accounts/Settings.h"
#include "accounts/frmLogin.h"
#include "platform/ExchangeChannel.h"
#include "platform/ServiceTrust.h"
#include "support/EventWait.h"
#include "support/HttpsPageServer.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"
#include "support/TestAuthority.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

// The build supplies this default; the tests expect it wherever no usable address is configured.
const QString defaultUrl = QStringLiteral(RADIRIVO_SERVER_URL);

// Sets or clears an environment variable for one test.
class Environment {
public:
    // Records whether the variable was set, and its value, before changing it, so the destructor
    // can restore exactly that state, including unset.
    Environment(const char *name, const QString &value) : name_(name) {
        had_ = qEnvironmentVariableIsSet(name);
        old_ = qgetenv(name);
        // A null value means unset, which is not the same as setting the variable to an empty
        // string.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    // Puts the variable back as it was at construction, unset if it was unset.
    ~Environment() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

class ServerConnection : public ::testing::Test {
protected:
    void SetUp() override { ConfigFilePath = home.file(QStringLiteral("config.ini")); }
    // Setting up the connection writes into process-wide objects, so the service and authorities
    // are emptied and the settings path is cleared after each test.
    void TearDown() override {
        ConfigFilePath.clear();
        ServiceTrust::program().setService({});
        ServiceTrust::program().setAuthorities({});
    }
    // Writes a key of the [server] section of the temporary config.ini, and fails the test at once
    // if the write fails.
    void server(const QString &key, const QString &value) { ASSERT_TRUE(WriteSetting("server", key, value)); }

    TempHome home;
    // Both variables are unset for every test, so the host environment cannot choose the server or
    // the authority file. They are restored when the fixture is destroyed.
    Environment noServer_{"RADIRIVO_SERVER", QString()};
    Environment noCaFile_{"RADIRIVO_CA_FILE", QString()};
    ScriptedDialogs dialogs;
};

} // namespace

TEST(ServerBaseUrl, OnlyAnHttpOrHttpsAddressWithAHostIsTaken) {
    // Surrounding spaces and trailing slashes are dropped, and the case of the scheme is kept.
    // Each refused address must give a reason holding the listed fragment for its fault: a wrong
    // scheme, no host, a query, a fragment, user info, or an address that is otherwise invalid.
    const struct {
        const char *text;
        const char *taken; // nullptr: refused
        // Defaults to the empty text, which every reason contains; accepted cases leave it unset.
        const char *why = "";
    } cases[] = {
        {"https://clinic.example", "https://clinic.example"},
        {" https://clinic.example:8443/radirivo// ", "https://clinic.example:8443/radirivo"},
        {"HTTP://127.0.0.1:8731", "HTTP://127.0.0.1:8731"},
        {"ftp://clinic.example", nullptr, "http:// 或 https://"},
        {"clinic.example", nullptr, "http:// 或 https://"},
        {"https://", nullptr, "主机名"},
        {"https:///info_Sugar", nullptr, "主机名"},
        {"https://clinic.example/?x=1", nullptr, "?"},
        {"https://clinic.example/#top", nullptr, "#"},
        {"https://user:pw@clinic.example", nullptr, "用户名"},
        {"https://clinic.example:99999", nullptr, "有效"},
        {"https://clinic example", nullptr, "有效"},
    };
    for (const auto &c : cases) {
        QString why;
        const auto taken = CheckServerBaseUrl(QString::fromUtf8(c.text), &why);
        if (c.taken) {
            // value_or makes a refusal print as <refused> instead of comparing an empty optional.
            EXPECT_EQ(taken.value_or("<refused>"), QString::fromUtf8(c.taken)) << c.text;
        } else {
            EXPECT_FALSE(taken) << c.text;
            EXPECT_TRUE(why.contains(QString::fromUtf8(c.why))) << c.text << ": " << why.toStdString();
        }
    }
}

TEST_F(ServerConnection, TheEnvironmentWinsOverConfigIniWhichWinsOverTheDefault) {
    // With no variable and no [server] url, the build default is used.
    EXPECT_EQ(ReadServerSettings().baseUrl, defaultUrl);

    server("url", "https://clinic.example:8443/");
    ServerSettings s = ReadServerSettings();
    // The trailing slash is dropped from the config value, and the value raises no problems.
    EXPECT_EQ(s.baseUrl, QStringLiteral("https://clinic.example:8443"));
    EXPECT_TRUE(s.problems.isEmpty());

    Environment env("RADIRIVO_SERVER", QStringLiteral("http://127.0.0.1:9000"));
    // The environment, set after config.ini, takes over.
    EXPECT_EQ(ReadServerSettings().baseUrl, QStringLiteral("http://127.0.0.1:9000"));
}

TEST_F(ServerConnection, AnAddressThatCannotBeUsedIsSaidOnceAndTheDefaultIsUsed) {
    // A bad value is not passed over for the next source: its owner meant it.
    server("url", "https://clinic.example");
    {
        Environment env("RADIRIVO_SERVER", QStringLiteral("ftp://clinic.example"));
        // The bad environment value is not replaced by the valid config.ini one. The default is
        // used, and one box names the variable, the refused value and the default.
        EXPECT_EQ(SetUpServerConnection(dialogs), defaultUrl);
        ASSERT_EQ(dialogs.boxes.size(), 1);
        const QString said = dialogs.last().text;
        EXPECT_TRUE(said.contains(QStringLiteral("RADIRIVO_SERVER")) &&
                    said.contains(QStringLiteral("ftp://clinic.example")) && said.contains(defaultUrl))
            << said.toStdString();
    }
    dialogs.clear();
    // A config.ini value without a scheme falls back the same way, and the box names its [server]
    // url source.
    server("url", "clinic.example");
    EXPECT_EQ(SetUpServerConnection(dialogs), defaultUrl);
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("[server] url")));
    // The default is also installed as the service that trust applies to.
    EXPECT_EQ(ServiceTrust::program().service(), QUrl(defaultUrl));
}

TEST_F(ServerConnection, TheCaFileIsReadBesideConfigIniOrFromTheEnvironmentAndAFaultIsSaid) {
    TestAuthority authority;
    // Longer than the 99 bytes the older keys are cut to.
    const QString relative = QString(100, QLatin1Char('d')) + QStringLiteral("/clinic-ca.pem");
    // The relative path is resolved against the directory of config.ini, here the temporary home.
    // Its 100-character directory shows that the path is kept whole.
    ASSERT_TRUE(QDir(home.path()).mkdir(QString(100, QLatin1Char('d'))));
    ASSERT_TRUE(QFile::copy(authority.caFile(), home.file(relative)));
    server("url", "https://clinic.example");
    server("ca-file", relative);
    EXPECT_EQ(SetUpServerConnection(dialogs), QStringLiteral("https://clinic.example"));
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join('\n').toStdString();
    // The one authority in the file is loaded and nothing is shown.
    ASSERT_EQ(ServiceTrust::program().authorities().size(), 1);

    // The environment names another file, which cannot be read: said, and only
    // the system's store is trusted, not the file config.ini names.
    Environment env("RADIRIVO_CA_FILE", home.file(QStringLiteral("missing.pem")));
    // Only the message and the trust are checked here, not the returned address.
    SetUpServerConnection(dialogs);
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("missing.pem")) &&
                dialogs.last().text.contains(QStringLiteral("RADIRIVO_CA_FILE")))
        << dialogs.last().text.toStdString();
    EXPECT_TRUE(ServiceTrust::program().authorities().isEmpty());
}

// config.ini names a clinic's https service and the file of its authority; the
// login window reaches it. Without the file the user is told what is wrong
// with the certificate, not that the network failed.
TEST_F(ServerConnection, ALoginReachesAnHttpsServiceThroughTheCaFileNamedInConfigIni) {
    TestAuthority authority;
    HttpsPageServer service(authority.issue({QStringLiteral("IP:127.0.0.1")}));
    service.setPage("/info_Sugar/chklogin.asp", "<html><body>登录成功！</body></html>");
    server("url", service.baseUrl());
    server("ca-file", authority.caFile());

    // Each login starts from fresh program state and resolves the connection from config.ini
    // again. It returns how many times the main window would have opened.
    const auto logIn = [this] {
        programState() = ProgramState();
        programState().ServerBaseUrl = SetUpServerConnection(dialogs);
        int opened = 0;
        frmLogin login(dialogs);
        login.openMainWindow = [&opened] { ++opened; };
        login.load();
        login.show();
        login.txtUserName->setText(QStringLiteral("demo"));
        login.txtPassword->setText(QStringLiteral("demo123"));
        login.cmdOK->click();
        // Waits until the login channel has a reply, then runs the timer handler directly to act
        // on it.
        EXPECT_TRUE(waitForEvents([&] { return login.channel().readReply().has_value(); }));
        login.Timer2_Timer();
        return opened;
    };
    EXPECT_EQ(logIn(), 1);
    EXPECT_TRUE(programState().LoggedIn);
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join('\n').toStdString();

    // With no authority file only the system store is trusted, so the certificate is refused.
    server("ca-file", "");
    EXPECT_EQ(logIn(), 0);
    ASSERT_EQ(dialogs.boxes.size(), 1) << "one box, in place of the network error";
    EXPECT_TRUE(dialogs.last().text.contains(service.baseUrl()) &&
                dialogs.last().text.contains(QStringLiteral("不信任的证书机构")))
        << dialogs.last().text.toStdString();
    // The count is still the first login's single request, so the second login never got a request
    // through to the pages.
    EXPECT_EQ(service.requests(), 1);
    // Program state is process-wide, so it is reset for the tests that follow.
    programState() = ProgramState();
}
