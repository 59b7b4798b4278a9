// What the login decides: the opening content, the public account, the request
// of a named login and every reply, with the settings it writes.
#include "accounts/LoginFlow.h"
#include "accounts/ScramblePassword.h"
#include "accounts/Settings.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

// The two boxes a reply can raise: kWrongPassword only for the rejection text, kNetworkError for a
// failed request and for any other text, however close to the success text.
const QString kNetworkError = QStringLiteral("网络连接错误，请确认网络是否正常");
const QString kWrongPassword = QStringLiteral("用户名或密码错误，请重新登陆");

// Each test gets its own temporary home, with config.ini there as ConfigFilePath, so a test can
// check whether a login wrote settings at all.
class Login : public ::testing::Test {
protected:
    void SetUp() override {
        ConfigFilePath = home.file(QStringLiteral("config.ini"));
        // The URL that start builds is compared as text; no test here sends a request to this
        // port.
        state.ServerBaseUrl = QStringLiteral("http://127.0.0.1:1");
    }
    QString setting(const char *key) const {
        return ReadSetting(QStringLiteral("MAIN"), QLatin1String(key), QStringLiteral("<none>"));
    }

    TempHome home;
    ProgramState state;
    ScriptedDialogs dialogs;
    // Members are built in the order declared, so flow, which takes state and dialogs, must stay
    // after them.
    LoginFlow flow{state, dialogs};
};

TEST(LoginOpening, ShowsTheRememberedAccountAndOffersRegistrationToThePublicOne) {
    struct Case {
        QString remembered;
        bool panel;
    };
    // Only a remembered name equal to TEMP, ignoring case and outer spaces, shows the panel;
    // "TEMPO" does not. The list always starts with the public account and then the remembered
    // name as stored, even when it is empty or padded.
    const Case cases[] = {
        {QStringLiteral("张三"), false},  {QString(), false},
        {QStringLiteral("TEMP"), true},   {QStringLiteral("  temp "), true},
        {QStringLiteral("TEMPO"), false},
    };
    for (const Case &c : cases) {
        ProgramState s;
        s.CurrentUser = c.remembered;
        s.SavedPassword = QStringLiteral("pw1234");
        // opening is static: it reads only the given state, here s and not the fixture's.
        const LoginFlow::Opening o = LoginFlow::opening(s);
        EXPECT_EQ(o.showRegistrationPanel, c.panel) << c.remembered.toStdString();
        EXPECT_EQ(o.accounts, QStringList({QStringLiteral("公用帐号"), c.remembered}));
        EXPECT_EQ(o.userName, c.remembered);
        EXPECT_EQ(o.password, QStringLiteral("pw1234"));
    }
}

TEST(LoginOpening, ChoosingThePublicAccountTypesTemp) {
    // The public account's display name maps to the typed name TEMP; any other choice is only
    // trimmed.
    EXPECT_EQ(LoginFlow::userNameForChoice(QStringLiteral("公用帐号")), QStringLiteral("TEMP"));
    EXPECT_EQ(LoginFlow::userNameForChoice(QStringLiteral(" 张三 ")), QStringLiteral("张三"));
    EXPECT_EQ(LoginFlow::userNameForChoice(QString()), QString());
}

TEST_F(Login, ThePublicAccountGoesOnWithoutRequestOrSettings) {
    // Each spelling gets a fresh state and AwaitingReply, so each round shows start returning no
    // URL, naming the public account and still marking a reply as awaited.
    for (const QString &typed :
         {QStringLiteral("TEMP"), QStringLiteral("  temp  "), QStringLiteral("TeMp")}) {
        state = ProgramState();
        flow.AwaitingReply = false;
        EXPECT_FALSE(flow.start(typed, QStringLiteral("whatever"))) << typed.toStdString();
        EXPECT_EQ(state.CurrentUser, QStringLiteral("公用帐号"));
        EXPECT_FALSE(state.LoggedIn);
        EXPECT_TRUE(flow.AwaitingReply);
    }
    // Checked after all three rounds: the public account writes no settings and shows no box.
    EXPECT_FALSE(home.exists(QStringLiteral("config.ini")));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    // A tab is not a space: "\ttemp" is a named account.
    EXPECT_TRUE(flow.start(QStringLiteral("\ttemp"), QString()));
}

TEST_F(Login, ANamedAccountSendsTheTrimmedNameAndThePasswordAsTyped) {
    // The name is trimmed and sent as UTF-8; the password keeps its spaces, each encoded as %20.
    const auto url = flow.start(QStringLiteral("  张三 "), QStringLiteral(" pw 1 "));
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toEncoded(), "http://127.0.0.1:1/info_Sugar/chklogin.asp?USER=%E5%BC%A0%E4%B8%89"
                                "&PWD=%20pw%201%20");
    EXPECT_TRUE(flow.AwaitingReply);
    EXPECT_EQ(state.CurrentUser, QString()) << "only a success changes the current user";
}

TEST_F(Login, EachReplyHasItsOutcome) {
    struct Case {
        const char *what;
        std::optional<QString> reply;
        LoginFlow::Outcome outcome;
        QString message; // empty: none
    };
    // Success needs the exact text with the full-width mark and nothing after it. An empty QString
    // is a failed request, while nullopt is a page not yet there.
    const Case cases[] = {
        {"success", QStringLiteral("登录成功！"), LoginFlow::Outcome::LoggedIn, {}},
        {"unknown user or wrong password", QStringLiteral("当前用户不存在"), LoginFlow::Outcome::Rejected,
         kWrongPassword},
        {"ASCII exclamation mark", QStringLiteral("登录成功!"), LoginFlow::Outcome::NetworkError,
         kNetworkError},
        {"line break after the text", QStringLiteral("登录成功！\r\n"), LoginFlow::Outcome::NetworkError,
         kNetworkError},
        {"failed request", QString(), LoginFlow::Outcome::NetworkError, kNetworkError},
        {"no page yet", std::nullopt, LoginFlow::Outcome::Unreadable, {}},
    };
    // Every case starts clean: new state, no boxes, no settings file, then a fresh start so the
    // flow awaits a reply.
    for (const Case &c : cases) {
        state = ProgramState();
        dialogs.clear();
        QFile::remove(ConfigFilePath);
        ASSERT_TRUE(flow.start(QStringLiteral("张三"), QStringLiteral("secret1")));
        // The second argument chooses whether the typed password is remembered, as the last test
        // shows.
        EXPECT_EQ(flow.interpretReply(c.reply, true), c.outcome) << c.what;
        const bool success = c.outcome == LoginFlow::Outcome::LoggedIn;
        EXPECT_EQ(state.LoggedIn, success) << c.what;
        EXPECT_EQ(home.exists(QStringLiteral("config.ini")), success) << c.what;
        // Any decided outcome ends the wait; only Unreadable keeps it, so a later reply can still
        // count.
        EXPECT_EQ(flow.AwaitingReply, c.outcome == LoginFlow::Outcome::Unreadable) << c.what;
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.boxes.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(dialogs.boxes.size(), 1) << c.what;
            EXPECT_EQ(dialogs.last().text, c.message);
            EXPECT_EQ(dialogs.last().title, QString()) << "the application's title";
            EXPECT_EQ(dialogs.last().icon, Dialogs::Icon::None);
        }
    }
    // Without a login under way a reply means nothing.
    flow.AwaitingReply = false;
    dialogs.clear();
    // With no login under way, even the rejection text gives NotAwaiting and no box.
    EXPECT_EQ(flow.interpretReply(QStringLiteral("当前用户不存在"), true), LoginFlow::Outcome::NotAwaiting);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(Login, SuccessRemembersTheAccountAndThePasswordOrThePlaceholder) {
    ASSERT_TRUE(flow.start(QStringLiteral(" 张三 "), QStringLiteral("secret1 ")));
    ASSERT_EQ(flow.interpretReply(QStringLiteral("登录成功！"), true), LoginFlow::Outcome::LoggedIn);
    EXPECT_EQ(state.CurrentUser, QStringLiteral("张三"));
    EXPECT_EQ(setting("User"), QStringLiteral("张三"));
    // The remembered password is trimmed and read back through ReadRememberedPassword, while the
    // raw PassWord key holds something else.
    EXPECT_EQ(ReadRememberedPassword(), QStringLiteral("secret1")) << "stored without the trailing space";
    EXPECT_NE(setting("PassWord"), QStringLiteral("secret1")) << "never in clear";
    EXPECT_EQ(state.SavedPassword, QString()) << "a login leaves SavedPassword alone";
    EXPECT_EQ(state.LoginPassword, QStringLiteral("secret1"));

    ASSERT_TRUE(flow.start(QStringLiteral("李四"), QStringLiteral("other22")));
    // With remembering off, the settings get the placeholder of six digits instead of the
    // password.
    ASSERT_EQ(flow.interpretReply(QStringLiteral("登录成功！"), false), LoginFlow::Outcome::LoggedIn);
    EXPECT_EQ(setting("User"), QStringLiteral("李四"));
    const QString placeholder = ReadRememberedPassword();
    EXPECT_EQ(placeholder, LoginFlow::passwordPlaceholder);
    EXPECT_EQ(placeholder.size(), 6);
    for (QChar c : placeholder)
        EXPECT_TRUE(c.isDigit());
}

} // namespace
