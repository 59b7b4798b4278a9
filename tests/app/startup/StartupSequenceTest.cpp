// The order of the windows of a run: splash, login, and the main window only
// after a login, against the reference service for the named account.
#include "startup/StartupSequence.h"
#include "accounts/ProgramState.h"
#include "accounts/Settings.h"
#include "accounts/frmLogin.h"
#include "platform/ExchangeChannel.h"
#include "platform/TrayIcon.h"
#include "startup/Form1.h"
#include "startup/frmSplash.h"
#include "support/LoopbackServers.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

// Each test gets a StartupSequence with scripted dialogs, a config path in a temporary home and
// counting callbacks for program end and main-window load.
class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        programState() = ProgramState();
        ConfigFilePath = home.file(QStringLiteral("config.ini"));
        // Clears cookies stored by a login in an earlier test, so they cannot carry over into this
        // one.
        ExchangeChannel::clearCookies();
        startup.endProgram = [this] { ++programEnds; };
        startup.mainWindowLoaded = [this](Form1 &) { ++mainWindowsLoaded; };
    }
    void TearDown() override {
        // Removes the public-login switch that UnattendedChecksGoOnAsThePublicAccount sets, so
        // later tests see the login window again.
        qunsetenv("RADIRIVO_PUBLIC_LOGIN");
        programState() = ProgramState();
    }
    // The splash has done its checks and continues.
    frmLogin &splashContinues() {
        // Calls the continue slot directly instead of waiting 3.5 s. This is the step that creates
        // the login window.
        startup.splash().Timer4_Timer();
        EXPECT_NE(startup.login(), nullptr);
        return *startup.login();
    }

    TempHome home;
    ScriptedDialogs dialogs;
    // Declared after home and dialogs, so it is built after them and destroyed before them.
    StartupSequence startup{dialogs};
    int programEnds = 0;
    int mainWindowsLoaded = 0;
};

TEST_F(Startup, TheMainWindowOpensOnlyAfterALogin) {
    EXPECT_EQ(startup.login(), nullptr);
    frmLogin &login = splashContinues();
    EXPECT_TRUE(login.isVisible());
    EXPECT_FALSE(startup.splash().isVisible());
    EXPECT_EQ(startup.mainWindow(), nullptr) << "nothing of the main window before the login";

    // No service is configured here. The padded name Temp still opens the main window, and the
    // tray tip names the public account instead.
    login.txtUserName->setText(QStringLiteral(" Temp "));
    login.cmdOK->click();
    ASSERT_NE(startup.mainWindow(), nullptr);
    EXPECT_TRUE(startup.mainWindow()->isVisible());
    EXPECT_FALSE(login.isVisible()) << "hidden, kept for the run";
    // The same login object is returned after the main window opens, because it is hidden rather
    // than destroyed.
    EXPECT_EQ(startup.login(), &login);
    EXPECT_EQ(mainWindowsLoaded, 1);
    EXPECT_EQ(startup.mainWindow()->tray().tip(), QStringLiteral("血糖监测平台 -- 公用帐号"));
    EXPECT_NE(startup.mainWindow()->findChild<QPushButton *>(QStringLiteral("Command12")), nullptr);
    EXPECT_EQ(programEnds, 0);
}

// LocalService seeds the demo account. The wrong password demo124 is refused, then demo123 is
// accepted. Each reply is handled by calling Timer2_Timer directly once the reply has arrived.
TEST_F(Startup, ANamedLoginOpensTheMainWindowUnderItsName) {
    LocalService service;
    programState().ServerBaseUrl = service.baseUrl();
    frmLogin &login = splashContinues();
    login.txtUserName->setText(QStringLiteral("demo"));
    login.txtPassword->setText(QStringLiteral("demo124"));
    login.cmdOK->click();
    ASSERT_TRUE(waitUntil([&] { return login.channel().readReply().has_value(); }));
    login.Timer2_Timer();
    EXPECT_EQ(startup.mainWindow(), nullptr) << "a refused login opens nothing";

    login.txtPassword->setText(QStringLiteral("demo123"));
    login.cmdOK->click();
    ASSERT_TRUE(waitUntil([&] { return login.channel().readReply().has_value(); }));
    login.Timer2_Timer();
    ASSERT_NE(startup.mainWindow(), nullptr);
    EXPECT_EQ(startup.mainWindow()->tray().tip(), QStringLiteral("血糖监测平台 -- demo"));
}

TEST_F(Startup, CancellingTheLoginEndsTheProgram) {
    frmLogin &login = splashContinues();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape on the login ends the program once and opens no main window.
    QApplication::sendEvent(&login, &esc);
    EXPECT_EQ(programEnds, 1);
    EXPECT_EQ(startup.mainWindow(), nullptr);

    // The close box too: a hidden login with no main window would leave a
    // program running that nobody can reach.
    startup.openLogin();
    ASSERT_TRUE(login.isVisible());
    login.close();
    // Closing the reopened login counts as a second program end.
    EXPECT_EQ(programEnds, 2);
}

TEST_F(Startup, UnattendedChecksGoOnAsThePublicAccount) {
    // With this switch set, continuing skips the login window. The run proceeds as the public
    // account, not logged in, and writes no config file.
    qputenv("RADIRIVO_PUBLIC_LOGIN", "1");
    splashContinues();
    ASSERT_NE(startup.mainWindow(), nullptr);
    EXPECT_EQ(programState().CurrentUser, QStringLiteral("公用帐号"));
    EXPECT_FALSE(programState().LoggedIn);
    EXPECT_FALSE(home.exists(QStringLiteral("config.ini")));
}

} // namespace
