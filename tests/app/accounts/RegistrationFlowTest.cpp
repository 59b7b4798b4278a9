// What the registration decides: the checks of a submission in their order, the
// keys it sends, the availability check, and what each reply does.
#include "accounts/RegistrationFlow.h"
#include "accounts/Md5Hex.h"
#include "accounts/ScramblePassword.h"
#include "accounts/Settings.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

using Field = RegistrationFlow::Field;

// Each test gets a fresh temporary home, program state, scripted dialogs and flow. The flow is
// declared last, so the state and dialogs it is built from already exist, because members are
// constructed in declaration order.
class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings are read and written through this path, so every write lands in the temporary
        // home. The tests look for config.ini there to see whether anything was saved.
        ConfigFilePath = home.file(QStringLiteral("config.ini"));
        // Only the URLs built from this base are inspected; nothing is sent to it.
        state.ServerBaseUrl = QStringLiteral("http://h:1");
    }
    // A form that passes every check; each case changes one thing from it.
    static RegistrationFlow::Form validForm() {
        RegistrationFlow::Form f;
        f.userId = QStringLiteral("张三");
        f.password = QStringLiteral("abc123");
        f.passwordConfirm = QStringLiteral("abc123");
        f.country = QStringLiteral("中国");
        f.agreed = true;
        return f;
    }
    // The query values of a request, decoded, in the order sent.
    static QList<QPair<QString, QString>> keys(const QUrl &url) {
        // Decoding fully lets a value such as one holding an ampersand be compared as typed, and
        // the list keeps the order of the keys.
        return QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    }

    TempHome home;
    ProgramState state;
    ScriptedDialogs dialogs;
    RegistrationFlow flow{state, dialogs};
};

TEST_F(Registration, ChecksStopAtTheFirstFailureWithItsMessageAndFocus) {
    const QString kAgree = QStringLiteral("先阅读并同意注册协议，然后才能注册");
    const QString kNoName = QStringLiteral("输入的用户名不能为空");
    const QString kShort = QStringLiteral("密码必须是6位以上的数字、字母混合字符");
    const QString kDiffer = QStringLiteral("两次输入的密码不一致，请重新输入");
    struct Case {
        const char *what;
        std::function<void(RegistrationFlow::Form &)> change;
        QString message;
        bool error; // error icon and "错误提示", else a plain notice
        Field focus;
    };
    // The cases follow the order of the checks: agreement, then user name, then password length,
    // then confirmation. A form that fails two checks reports only the earlier one, as the empty
    // form and the blank name with a blank password show. Passwords are trimmed before their
    // length is counted, so six spaces and a five-character password inside spaces both fail.
    const Case cases[] = {
        {"agreement not ticked, even with nothing else filled", [](auto &f) { f = RegistrationFlow::Form(); },
         kAgree, false, Field::Check1},
        {"user name of spaces", [](auto &f) { f.userId = QStringLiteral("   "); }, kNoName, true,
         Field::UserId},
        {"user name checked before the password", [](auto &f) { f.userId.clear(), f.password.clear(); },
         kNoName, true, Field::UserId},
        {"five characters", [](auto &f) { f.password = f.passwordConfirm = QStringLiteral("abc12"); }, kShort,
         true, Field::Password},
        {"six spaces", [](auto &f) { f.password = f.passwordConfirm = QStringLiteral("      "); }, kShort,
         true, Field::Password},
        {"five characters inside spaces",
         [](auto &f) { f.password = f.passwordConfirm = QStringLiteral(" abc12 "); }, kShort, true,
         Field::Password},
        {"confirmation differs", [](auto &f) { f.passwordConfirm = QStringLiteral("abc124"); }, kDiffer, true,
         Field::PWDConfirm},
    };
    for (const Case &c : cases) {
        // Clear the recorded boxes so each case is checked for exactly one message of its own.
        dialogs.clear();
        RegistrationFlow::Form form = validForm();
        c.change(form);
        const RegistrationFlow::Step step = flow.submit(form);
        EXPECT_FALSE(step.request) << c.what;
        EXPECT_EQ(step.focus, c.focus) << c.what;
        // The agreement is shown only when the failure is the unticked agreement box.
        EXPECT_EQ(step.showAgreement, c.focus == Field::Check1) << c.what;
        ASSERT_EQ(dialogs.boxes.size(), 1) << c.what;
        EXPECT_EQ(dialogs.last().text, c.message) << c.what;
        EXPECT_EQ(dialogs.last().title, c.error ? QStringLiteral("错误提示") : QString()) << c.what;
        EXPECT_EQ(dialogs.last().icon, c.error ? Dialogs::Icon::Error : Dialogs::Icon::None) << c.what;
    }
    // A submission that fails its checks saves nothing.
    EXPECT_FALSE(home.exists(QStringLiteral("config.ini")));
}

TEST_F(Registration, SendsEveryKeyInOrderWithTheDigestOfThePassword) {
    RegistrationFlow::Form form = validForm();
    // The password and confirmation differ only in surrounding spaces. These are trimmed before
    // the two are compared and before hashing, so the digest sent is that of abc123.
    form.password = QStringLiteral(" abc123 ");
    form.passwordConfirm = QStringLiteral("abc123  ");
    // Only the outer spaces of the name are removed; the inner one stays in the Name key.
    form.name = QStringLiteral(" 张 三 ");
    form.age = QStringLiteral("61");
    form.area = QStringLiteral("北京&海淀");
    form.history = QStringLiteral("5");
    form.phone = QStringLiteral("010-1234");
    form.email = QStringLiteral("a@b.cn");
    const RegistrationFlow::Step step = flow.submit(form);
    ASSERT_TRUE(step.request);
    // A submission that passes shows no box; it only hands back the request to send.
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_EQ(step.request->path(), QStringLiteral("/info_Sugar/_AddUser.asp"));
    // With neither sex chosen, the sex key carries the third value. The ampersand in the address
    // stays inside its one addr value.
    const QList<QPair<QString, QString>> expected = {
        {"USER", QStringLiteral("张三")},
        {"PWD", Md5Hex(QStringLiteral("abc123"))},
        {"Name", QStringLiteral("张 三")},
        {"sex", QStringLiteral("无")},
        {"age", "61"},
        {"country", QStringLiteral("中国")},
        {"addr", QStringLiteral("北京&海淀")},
        {"bl", "5"},
        {"phone", "010-1234"},
        {"Email", "a@b.cn"},
    };
    EXPECT_EQ(keys(*step.request), expected);

    // sexValue picks by the two flags, and the first flag gives the first value.
    EXPECT_EQ(RegistrationFlow::sexValue(true, false), QStringLiteral("男"));
    EXPECT_EQ(RegistrationFlow::sexValue(false, true), QStringLiteral("女"));
}

TEST_F(Registration, ThePasswordTravelsAsTheDigestOfItsGbkBytes) {
    for (const QString &password :
         {QStringLiteral("abcdef"), QStringLiteral("密码123456"), QString(16, QLatin1Char('x'))}) {
        RegistrationFlow::Form form = validForm();
        form.password = form.passwordConfirm = password;
        const auto step = flow.submit(form);
        ASSERT_TRUE(step.request) << password.toStdString();
        // The digest is the second key, after USER, as the order fixed in the previous test shows.
        const QString pwd = keys(*step.request).at(1).second;
        EXPECT_EQ(pwd, md5HexOfBytes(gbk(password))) << password.toStdString();
        // The digest is written as 32 lowercase hex digits.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(pwd).hasMatch());
    }
}

TEST_F(Registration, AvailabilityCheckNeedsAName) {
    // A name of only spaces counts as empty. No request is made, focus goes back to the user name,
    // and a plain notice asks for one.
    const RegistrationFlow::Step empty = flow.checkAvailability(QStringLiteral("  "));
    EXPECT_FALSE(empty.request);
    EXPECT_EQ(empty.focus, Field::UserId);
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("请输入用户名"));
    EXPECT_EQ(dialogs.last().icon, Dialogs::Icon::None);

    const RegistrationFlow::Step named = flow.checkAvailability(QStringLiteral(" 李四 "));
    ASSERT_TRUE(named.request);
    // The name is trimmed before it goes into the USER key, the only key sent.
    EXPECT_EQ(named.request->toEncoded(), "http://h:1/info_Sugar/chkExist.asp?USER=%E6%9D%8E%E5%9B%9B");
}

TEST_F(Registration, RepliesShowTheirMessageAndOnlyTheAddedAccountIsRemembered) {
    struct Case {
        QString reply;
        QString message; // empty: none
    };
    // Each reply must match exactly: the add-success text with an ASCII exclamation mark, and the
    // empty reply, produce no message. None of these replies returns an account.
    const Case cases[] = {
        {QStringLiteral("帐号可用"), QStringLiteral("恭喜， 该登陆名可以使用！")},
        {QStringLiteral("帐号已经被占用"), QStringLiteral("对不起， 帐号已经被占用")},
        {QStringLiteral("用户删除成功"), QStringLiteral("用户删除成功！")},
        {QStringLiteral("SQL语句成功执行！"), QStringLiteral("SQL语句成功执行！")},
        {QStringLiteral("用户添加成功!"), {}},
        {QString(), {}},
    };
    // A reply is interpreted against the last submitted form, so a form is submitted first. Its
    // spaced fields show what is trimmed before anything is saved.
    RegistrationFlow::Form form = validForm();
    form.userId = QStringLiteral(" 王五 ");
    form.password = form.passwordConfirm = QStringLiteral(" pass99 ");
    form.name = QStringLiteral(" 王小五 ");
    ASSERT_TRUE(flow.submit(form).request);
    for (const Case &c : cases) {
        dialogs.clear();
        EXPECT_FALSE(flow.interpretReply(c.reply)) << c.reply.toStdString();
        EXPECT_EQ(dialogs.texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        if (!c.message.isEmpty()) {
            EXPECT_EQ(dialogs.last().icon, Dialogs::Icon::None);
        }
    }
    // No reply in the table writes any setting.
    EXPECT_FALSE(home.exists(QStringLiteral("config.ini")));

    dialogs.clear();
    // Only this exact reply returns the added account, with the user and password as trimmed at
    // submission.
    const auto added = flow.interpretReply(QStringLiteral("用户添加成功"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->user, QStringLiteral("王五"));
    EXPECT_EQ(added->password, QStringLiteral("pass99"));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral(
                                   "注册成功！请记住您的注册信息：\n\n用户名：  王五\n密码：  pass99")});
    // The user is saved under MAIN/User, and the password and the registered name are saved beside
    // it.
    EXPECT_EQ(ReadSetting(QStringLiteral("MAIN"), QStringLiteral("User"), {}), QStringLiteral("王五"));
    EXPECT_EQ(ReadRememberedPassword(), QStringLiteral("pass99"));
    EXPECT_EQ(ReadRegisteredName(), QStringLiteral("王小五")) << "the name sent, for the clinic sheet";
    EXPECT_EQ(state.CurrentUser, QString()) << "registration does not log in";
    EXPECT_FALSE(state.LoggedIn);
}

} // namespace
