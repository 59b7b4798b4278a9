// The login, registration and password windows end to end against the reference
// service on a loopback port: what the user types, what the service keeps, what
// the user is told and what the settings remember.
#include "accounts/ProgramState.h"
#include "accounts/ScramblePassword.h"
#include "accounts/ServerExchange.h"
#include "accounts/Settings.h"
#include "accounts/frmLogin.h"
#include "accounts/frmPassWord.h"
#include "accounts/frmUserManager.h"
#include "platform/ExchangeChannel.h"
#include "support/LoopbackServers.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

const QString kNetworkError = QStringLiteral("网络连接错误，请确认网络是否正常");
const QString kWrongPassword = QStringLiteral("用户名或密码错误，请重新登陆");

class AccountWindows : public ::testing::Test {
protected:
    void SetUp() override {
        programState() = ProgramState();
        ConfigFilePath = home.file(QStringLiteral("config.ini"));
        ExchangeChannel::clearCookies();
        useService(service.baseUrl());
    }
    void TearDown() override { ExchangeChannel::clearCookies(); }

    void useService(const QString &base) { programState().ServerBaseUrl = base; }

    // A start of the program: the remembered account as the splash loads it, and
    // a fresh login window.
    std::unique_ptr<frmLogin> startProgram() {
        ProgramState &s = programState();
        const QString base = s.ServerBaseUrl;
        s = ProgramState();
        s.ServerBaseUrl = base;
        s.CurrentUser = ReadSetting(QStringLiteral("MAIN"), QStringLiteral("User"), {});
        s.SavedPassword = ReadRememberedPassword();
        auto login = std::make_unique<frmLogin>(dialogs);
        login->openMainWindow = [this] { ++mainWindowsOpened; };
        login->endProgram = [this] { ++programEnds; };
        login->load();
        login->show();
        return login;
    }

    // Types the account, presses OK and lets Timer2 fire once the page is there.
    void logIn(frmLogin &login, const QString &user, const QString &password, bool remember = true) {
        login.txtUserName->setText(user);
        login.txtPassword->setText(password);
        login.Check1->setChecked(remember);
        login.cmdOK->click();
        ASSERT_TRUE(waitUntil([&] { return login.channel().readReply().has_value(); }));
        login.Timer2_Timer();
    }

    // Fills the registration window, ticks the agreement and submits; waits for the reply.
    void registerAccount(frmUserManager &window, const QString &user, const QString &password) {
        window.txtUserId->setText(user);
        window.txtPassword->setText(password);
        window.txtPWDConfirm->setText(password);
        window.Check1->setChecked(true);
        const qsizetype before = dialogs.boxes.size();
        window.cmdInsert->click();
        ASSERT_TRUE(waitUntil([&] { return dialogs.boxes.size() > before; })) << user.toStdString();
    }
    void registerAccount(const QString &user, const QString &password) {
        frmUserManager window(dialogs);
        registerAccount(window, user, password);
        ASSERT_TRUE(dialogs.last().text.startsWith(QStringLiteral("注册成功！")))
            << dialogs.last().text.toStdString();
    }

    // Presses 修改 and waits for the page.
    void changePassword(frmPassWord &window, const QString &oldPassword, const QString &newPassword) {
        window.txtOld->setText(oldPassword);
        window.txtNew->setText(newPassword);
        window.txtNewc->setText(newPassword);
        int pages = 0;
        auto c = QObject::connect(&window.channel(), &ExchangeChannel::documentComplete, [&] { ++pages; });
        window.cmdEdit->click();
        ASSERT_TRUE(waitUntil([&] { return pages > 0; }));
        QObject::disconnect(c);
    }

    // What the service answers a login, asked on a channel of its own.
    QString serviceLogin(const QString &user, const QString &password) {
        ExchangeChannel channel;
        channel.navigate(
            BuildRequestUrl(service.baseUrl(), QStringLiteral("/info_Sugar/chklogin.asp"),
                            {{QStringLiteral("?USER="), user}, {QStringLiteral("&PWD="), password}}));
        EXPECT_TRUE(waitUntil([&] { return channel.readReply().has_value(); }));
        return ReadReplyText(channel).value_or(QString());
    }

    TempHome home;
    LocalService service;
    ScriptedDialogs dialogs;
    int mainWindowsOpened = 0;
    int programEnds = 0;
};

TEST_F(AccountWindows, EveryOperableControlHasAnAccessibleNameAndTheUserNameComesFirst) {
    auto login = startProgram();
    frmUserManager registration(dialogs);
    frmPassWord password(dialogs);
    for (QWidget *window : std::initializer_list<QWidget *>{login.get(), &registration, &password}) {
        for (QWidget *w : window->findChildren<QWidget *>()) {
            const auto *label = qobject_cast<QLabel *>(w);
            const bool operable = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
                                  qobject_cast<QComboBox *>(w) ||
                                  (label && label->textInteractionFlags() & Qt::LinksAccessibleByKeyboard);
            if (operable && w->parent() && !qobject_cast<QComboBox *>(w->parent())) {
                EXPECT_FALSE(w->accessibleName().isEmpty())
                    << window->objectName().toStdString() << "/" << w->objectName().toStdString();
            }
        }
    }
    EXPECT_EQ(login->focusWidget(), login->txtUserName);
    EXPECT_EQ(login->txtUserName->nextInFocusChain(), login->Combo1);
    EXPECT_EQ(registration.focusWidget(), registration.txtUserId);
    EXPECT_EQ(password.focusWidget(), password.txtOld);
    EXPECT_EQ(login->windowTitle(), QStringLiteral("登录"));
    EXPECT_EQ(registration.windowTitle(), QStringLiteral("用户注册 - 只需10几秒钟"));
    EXPECT_EQ(password.windowTitle(), QStringLiteral("密码修改"));
}

TEST_F(AccountWindows, RegistrationChecksNamesThenCreatesTheAccountAndFillsTheLogin) {
    auto login = startProgram();
    frmUserManager *window = login->openRegistration(true);
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(login->openRegistration(false)->windowModality(), Qt::NonModal);
    EXPECT_EQ(window->txtCountry->text(), QStringLiteral("中国"));
    EXPECT_FALSE(window->Check1->isChecked());
    EXPECT_FALSE(window->RichTextBox1->isVisible());

    auto check = [&](const QString &name) {
        window->txtUserId->setText(name);
        const qsizetype before = dialogs.boxes.size();
        window->Command1->click();
        EXPECT_TRUE(waitUntil([&] { return dialogs.boxes.size() > before; }));
        return dialogs.last().text;
    };
    EXPECT_EQ(check(QStringLiteral("new_user")), QStringLiteral("恭喜， 该登陆名可以使用！"));
    EXPECT_EQ(check(QStringLiteral("demo")), QStringLiteral("对不起， 帐号已经被占用"));
    EXPECT_EQ(check(QStringLiteral(" tEmP ")), QStringLiteral("对不起， 帐号已经被占用"))
        << "the public account's name";

    // Submitting without the agreement shows it and leaves the box unticked.
    window->txtUserId->setText(QStringLiteral("new_user"));
    window->cmdInsert->click();
    EXPECT_EQ(dialogs.last().text, QStringLiteral("先阅读并同意注册协议，然后才能注册"));
    EXPECT_TRUE(window->RichTextBox1->isVisible());
    EXPECT_FALSE(window->Check1->isChecked());
    EXPECT_EQ(window->focusWidget(), window->Check1);
    window->Check1->setChecked(true);
    window->Check1->setChecked(false);
    EXPECT_FALSE(window->RichTextBox1->isVisible());

    registerAccount(*window, QStringLiteral(" new_user "), QStringLiteral(" pass99 "));
    EXPECT_EQ(dialogs.last().text,
              QStringLiteral("注册成功！请记住您的注册信息：\n\n用户名：  new_user\n密码：  pass99"));
    EXPECT_TRUE(window->isVisible()) << "the window stays open";
    EXPECT_EQ(login->txtUserName->text(), QStringLiteral("new_user"));
    EXPECT_EQ(login->txtPassword->text(), QStringLiteral("pass99"));
    EXPECT_EQ(ReadSetting(QStringLiteral("MAIN"), QStringLiteral("User"), {}), QStringLiteral("new_user"));
    EXPECT_EQ(ReadRememberedPassword(), QStringLiteral("pass99"));

    // Registered again: taken, and the settings keep the first.
    registerAccount(*window, QStringLiteral("new_user"), QStringLiteral("other77"));
    EXPECT_EQ(dialogs.last().text, QStringLiteral("对不起， 帐号已经被占用"));
    EXPECT_EQ(ReadRememberedPassword(), QStringLiteral("pass99"));

    // The user logs in at once with what the window filled in.
    login->cmdOK->click();
    ASSERT_TRUE(waitUntil([&] { return login->channel().readReply().has_value(); }));
    login->Timer2_Timer();
    EXPECT_EQ(mainWindowsOpened, 1);
    EXPECT_TRUE(programState().LoggedIn);
}

TEST_F(AccountWindows, LoginOutcomes) {
    ScriptedPageServer other;
    other.setPage("/info_Sugar/chklogin.asp", "<html><body>系统维护中</body></html>");
    other.setPage("/slow/info_Sugar/chklogin.asp", "<body>登录成功！</body>", 200, "text/html", 1500);
    struct Case {
        const char *what;
        QString base;
        QString user, password;
        QString message; // empty: none
        bool loggedIn;
    };
    const Case cases[] = {
        {"right password", service.baseUrl(), QStringLiteral(" demo "), QStringLiteral("demo123"), {}, true},
        {"wrong password", service.baseUrl(), QStringLiteral("demo"), QStringLiteral("demo124"),
         kWrongPassword, false},
        {"unknown user", service.baseUrl(), QStringLiteral("nobody"), QStringLiteral("demo123"),
         kWrongPassword, false},
        {"service down", QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()), QStringLiteral("demo"),
         QStringLiteral("demo123"), kNetworkError, false},
        {"service answering something else", other.baseUrl(), QStringLiteral("demo"),
         QStringLiteral("demo123"), kNetworkError, false},
    };
    for (const Case &c : cases) {
        programState() = ProgramState();
        useService(c.base);
        dialogs.clear();
        QFile::remove(ConfigFilePath);
        mainWindowsOpened = 0;
        auto login = startProgram();
        logIn(*login, c.user, c.password);
        EXPECT_EQ(dialogs.texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message}) << c.what;
        EXPECT_EQ(programState().LoggedIn, c.loggedIn) << c.what;
        EXPECT_EQ(mainWindowsOpened, c.loggedIn ? 1 : 0) << c.what;
        EXPECT_EQ(login->isVisible(), !c.loggedIn) << c.what;
        EXPECT_FALSE(login->Gif89a1->isVisible()) << c.what;
        EXPECT_FALSE(login->flow().AwaitingReply) << c.what;
        EXPECT_EQ(home.exists(QStringLiteral("config.ini")), c.loggedIn) << c.what;
        if (!c.loggedIn) {
            EXPECT_EQ(login->focusWidget(), login->txtPassword) << c.what;
        }
    }

    // No page by the deadline: the animation stops, nothing is said, OK may be pressed again.
    programState() = ProgramState();
    useService(other.baseUrl() + QStringLiteral("/slow"));
    dialogs.clear();
    auto login = startProgram();
    login->txtUserName->setText(QStringLiteral("demo"));
    login->txtPassword->setText(QStringLiteral("demo123"));
    login->cmdOK->click();
    EXPECT_TRUE(login->Gif89a1->isVisible());
    EXPECT_TRUE(login->Timer2->isActive());
    EXPECT_EQ(login->Timer2->interval(), 2500);
    login->Timer2_Timer();
    EXPECT_FALSE(login->Gif89a1->isVisible());
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_TRUE(login->flow().AwaitingReply);
    EXPECT_TRUE(login->isVisible());
    EXPECT_FALSE(programState().LoggedIn);
}

TEST_F(AccountWindows, ThePublicAccountAndCancelling) {
    auto login = startProgram();
    login->txtUserName->setText(QStringLiteral("  temp "));
    login->txtPassword->setText(QStringLiteral("anything"));
    login->cmdOK->click();
    EXPECT_EQ(mainWindowsOpened, 1);
    EXPECT_FALSE(login->isVisible());
    EXPECT_TRUE(login->channel().lastUrl().isEmpty()) << "nothing is sent";
    EXPECT_EQ(programState().CurrentUser, QStringLiteral("公用帐号"));
    EXPECT_FALSE(programState().LoggedIn);
    EXPECT_FALSE(home.exists(QStringLiteral("config.ini")));

    // Choosing the public account in the list types TEMP.
    auto next = startProgram();
    next->Combo1->setCurrentIndex(0);
    emit next->Combo1->textActivated(next->Combo1->currentText());
    EXPECT_EQ(next->txtUserName->text(), QStringLiteral("TEMP"));

    // Esc before any named login ends the program; Enter presses OK.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(next.get(), &esc);
    EXPECT_FALSE(next->isVisible());
    EXPECT_EQ(programEnds, 1);

    auto third = startProgram();
    third->txtUserName->setText(QStringLiteral("demo"));
    third->txtPassword->setText(QStringLiteral("demo123"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(third.get(), &enter);
    EXPECT_TRUE(third->Timer2->isActive()) << "Enter started the login";
    ASSERT_TRUE(waitUntil([&] { return third->channel().readReply().has_value(); }));
    third->Timer2_Timer();
    ASSERT_TRUE(programState().LoggedIn);
    // After a named login, cancelling a login window ends nothing.
    third->cmdCancel->click();
    EXPECT_EQ(programEnds, 1);
}

TEST_F(AccountWindows, ThePasswordIsRememberedOnlyWhenAsked) {
    registerAccount(QStringLiteral("mary"), QStringLiteral("mary123"));
    auto login = startProgram();
    EXPECT_EQ(login->txtUserName->text(), QStringLiteral("mary"));
    EXPECT_EQ(login->Combo1->itemText(1), QStringLiteral("mary"));
    EXPECT_EQ(login->txtPassword->text(), QStringLiteral("mary123"));
    EXPECT_TRUE(login->Check1->isChecked());
    EXPECT_FALSE(login->Picture1->isVisibleTo(login.get()));

    // Not remembered: the next start shows the placeholder, which the service refuses.
    logIn(*login, QStringLiteral("mary"), QStringLiteral("mary123"), false);
    ASSERT_TRUE(programState().LoggedIn);
    auto next = startProgram();
    EXPECT_EQ(next->txtUserName->text(), QStringLiteral("mary"));
    EXPECT_EQ(next->txtPassword->text().size(), 6);
    EXPECT_NE(next->txtPassword->text(), QStringLiteral("mary123"));
    logIn(*next, next->txtUserName->text(), next->txtPassword->text());
    EXPECT_EQ(dialogs.last().text, kWrongPassword);
    EXPECT_FALSE(programState().LoggedIn);

    // Remembered: the next start logs in with what it shows. The account remembered
    // is the one sent, even when the box changes while the reply is awaited.
    next->txtUserName->setText(QStringLiteral("mary"));
    next->txtPassword->setText(QStringLiteral("mary123"));
    next->Check1->setChecked(true);
    next->cmdOK->click();
    next->txtUserName->setText(QStringLiteral("someone"));
    ASSERT_TRUE(waitUntil([&] { return next->channel().readReply().has_value(); }));
    next->Timer2_Timer();
    ASSERT_TRUE(programState().LoggedIn);
    EXPECT_EQ(programState().CurrentUser, QStringLiteral("mary"));
    auto third = startProgram();
    EXPECT_EQ(third->txtUserName->text(), QStringLiteral("mary"));
    EXPECT_EQ(third->txtPassword->text(), QStringLiteral("mary123"));
    logIn(*third, third->txtUserName->text(), third->txtPassword->text());
    EXPECT_TRUE(programState().LoggedIn);

    // A remembered public account offers the free registration.
    WriteSetting(QStringLiteral("main"), QStringLiteral("User"), QStringLiteral("TEMP"));
    auto publicStart = startProgram();
    EXPECT_TRUE(publicStart->Picture1->isVisibleTo(publicStart.get()));
    EXPECT_EQ(publicStart->Label2->toolTip(), QStringLiteral("本软件注册、使用完全免费"));
}

TEST_F(AccountWindows, ThePasswordChangesAndChangesAgainWithTheNewOne) {
    registerAccount(QStringLiteral("john"), QStringLiteral("john123"));
    auto login = startProgram();
    // Not remembered, so the settings hold the placeholder: the old password asked
    // for is still the one this run logged in with.
    logIn(*login, QStringLiteral("john"), QStringLiteral("john123"), false);
    ASSERT_TRUE(programState().LoggedIn);

    frmPassWord window(dialogs);
    dialogs.clear();
    changePassword(window, QStringLiteral(" john123 "), QStringLiteral("second22"));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("密码修改成功！")});
    changePassword(window, QStringLiteral("second22"), QStringLiteral("third333"));
    EXPECT_EQ(dialogs.texts(),
              QStringList({QStringLiteral("密码修改成功！"), QStringLiteral("密码修改成功！")}));
    EXPECT_EQ(window.txtNew->text(), QStringLiteral("third333")) << "the boxes stay as they were";

    EXPECT_EQ(serviceLogin(QStringLiteral("john"), QStringLiteral("third333")), QStringLiteral("登录成功！"));
    EXPECT_EQ(serviceLogin(QStringLiteral("john"), QStringLiteral("second22")),
              QStringLiteral("当前用户不存在"));
    EXPECT_EQ(serviceLogin(QStringLiteral("john"), QStringLiteral("john123")),
              QStringLiteral("当前用户不存在"));
}

TEST_F(AccountWindows, AChangedPasswordIsWhatTheNextStartRemembersAndLogsInWith) {
    registerAccount(QStringLiteral("ruth"), QStringLiteral("ruth123"));
    auto login = startProgram();
    logIn(*login, QStringLiteral("ruth"), QStringLiteral("ruth123"), true);
    ASSERT_TRUE(programState().LoggedIn);

    frmPassWord window(dialogs);
    changePassword(window, QStringLiteral("ruth123"), QStringLiteral(" ruth456 "));
    ASSERT_EQ(dialogs.last().text, QStringLiteral("密码修改成功！"));
    EXPECT_EQ(ReadRememberedPassword(), QStringLiteral("ruth456"));
    EXPECT_NE(ReadSetting(QStringLiteral("main"), QStringLiteral("PassWord"), {}), QStringLiteral("ruth456"))
        << "kept scrambled";

    auto next = startProgram();
    EXPECT_EQ(next->txtPassword->text(), QStringLiteral("ruth456"));
    dialogs.clear();
    logIn(*next, next->txtUserName->text(), next->txtPassword->text());
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(programState().LoggedIn);

    // Not remembered: the placeholder stays, and so does a change refused by the service.
    logIn(*next, QStringLiteral("ruth"), QStringLiteral("ruth456"), false);
    ASSERT_TRUE(programState().LoggedIn);
    const QByteArray placeholder = home.read(QStringLiteral("config.ini"));
    frmPassWord again(dialogs);
    changePassword(again, QStringLiteral("ruth456"), QStringLiteral("ruth789"));
    ASSERT_EQ(dialogs.last().text, QStringLiteral("密码修改成功！"));
    EXPECT_EQ(home.read(QStringLiteral("config.ini")), placeholder);
    EXPECT_EQ(ReadRememberedPassword(), LoginFlow::passwordPlaceholder);
}

TEST_F(AccountWindows, AChinesePasswordWorksThroughRegistrationLoginAndChange) {
    const QString first = QStringLiteral("密码123456");
    const QString second = QStringLiteral("新的密码654321");
    registerAccount(QStringLiteral("张三"), first);
    auto login = startProgram();
    EXPECT_EQ(login->txtUserName->text(), QStringLiteral("张三"));
    logIn(*login, QStringLiteral("张三"), first);
    EXPECT_TRUE(dialogs.boxes.size() == 1) << dialogs.last().text.toStdString();
    ASSERT_TRUE(programState().LoggedIn);

    frmPassWord window(dialogs);
    changePassword(window, first, second);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("密码修改成功！"));

    auto next = startProgram();
    logIn(*next, QStringLiteral("张三"), second);
    EXPECT_TRUE(programState().LoggedIn);
    EXPECT_EQ(serviceLogin(QStringLiteral("张三"), first), QStringLiteral("当前用户不存在"));
}

TEST_F(AccountWindows, PasswordChangeNeedsTheSessionOfItsOwnAccount) {
    registerAccount(QStringLiteral("eve"), QStringLiteral("eve12345"));
    frmPassWord window(dialogs);

    // No session at all: the names in the query are not enough.
    programState().CurrentUser = QStringLiteral("demo");
    programState().SavedPassword = QStringLiteral("demo123");
    dialogs.clear();
    changePassword(window, QStringLiteral("demo123"), QStringLiteral("stolen1"));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_EQ(window.focusWidget(), window.txtOld);
    EXPECT_EQ(programState().SavedPassword, QStringLiteral("demo123"));

    // Another account's session.
    auto login = startProgram();
    logIn(*login, QStringLiteral("eve"), QStringLiteral("eve12345"));
    ASSERT_TRUE(programState().LoggedIn);
    programState().CurrentUser = QStringLiteral("demo");
    programState().LoginPassword = QStringLiteral("demo123");
    changePassword(window, QStringLiteral("demo123"), QStringLiteral("stolen1"));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_EQ(serviceLogin(QStringLiteral("demo"), QStringLiteral("demo123")), QStringLiteral("登录成功！"));
    EXPECT_EQ(serviceLogin(QStringLiteral("demo"), QStringLiteral("stolen1")),
              QStringLiteral("当前用户不存在"));
}

} // namespace
