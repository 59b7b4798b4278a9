// What the password change decides: the checks in their order, which password
// the old one must be, the request and its reply.
#include "accounts/PasswordChangeFlow.h"
#include "accounts/Settings.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

using Field = PasswordChangeFlow::Field;

// The fixture's account remembers old111 and has no LoginPassword, so old111 is what the old
// password must match.
class PasswordChange : public ::testing::Test {
protected:
    void SetUp() override {
        // Pointing the settings at the temporary home lets a test prove that a change never writes
        // config.ini.
        ConfigFilePath = home.file(QStringLiteral("config.ini"));
        state.ServerBaseUrl = QStringLiteral("http://h:1");
        state.CurrentUser = QStringLiteral("张三");
        state.SavedPassword = QStringLiteral("old111");
    }

    TempHome home;
    ProgramState state;
    ScriptedDialogs dialogs;
    PasswordChangeFlow flow{state, dialogs};
};

TEST_F(PasswordChange, ChecksStopAtTheFirstFailureWithItsMessageAndFocus) {
    struct Case {
        QString oldPassword, newPassword, confirmation;
        QString message;
        bool error; // error icon and "错误提示", else a plain notice
        Field focus;
    };
    // The rows fix the order: a blank old password (spaces count as blank), then a blank new one,
    // then a blank confirmation, then a wrong old one. A wrong old password wins even when the new
    // one and its confirmation differ (row five). Only the last check, a new password that differs
    // from its confirmation, gives a plain notice and focuses New.
    const Case cases[] = {
        {"  ", "", "", QStringLiteral("原密码不能为空"), true, Field::Old},
        {"old111", " ", "", QStringLiteral("新密码不能为空"), true, Field::New},
        {"old111", "new222", "  ", QStringLiteral("确认密码不能为空"), true, Field::Confirm},
        {"wrong1", "new222", "new222", QStringLiteral("原密码输入错误！"), true, Field::Old},
        {"wrong1", "new222", "other3", QStringLiteral("原密码输入错误！"), true, Field::Old},
        {"old111", "new222", "new223", QStringLiteral("新密码和确认密码不一致"), false, Field::New},
    };
    for (const Case &c : cases) {
        dialogs.clear();
        // Cleared before each press to show that a press sets it even when a check fails.
        flow.AwaitingReply = false;
        const PasswordChangeFlow::Step step = flow.change(c.oldPassword, c.newPassword, c.confirmation);
        EXPECT_TRUE(flow.AwaitingReply) << "set by every press";
        EXPECT_FALSE(step.request) << c.message.toStdString();
        EXPECT_EQ(step.focus, c.focus) << c.message.toStdString();
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.last().text, c.message);
        EXPECT_EQ(dialogs.last().title, c.error ? QStringLiteral("错误提示") : QString());
        EXPECT_EQ(dialogs.last().icon, c.error ? Dialogs::Icon::Error : Dialogs::Icon::None);
    }
}

TEST_F(PasswordChange, SendsTheTrimmedNewPasswordAndTakesItOnSuccess) {
    // All three fields are trimmed before they are compared, but inner spaces stay, so "new 222"
    // matches "new 222  ".
    const PasswordChangeFlow::Step step =
        flow.change(QStringLiteral("  old111 "), QStringLiteral(" new 222"), QStringLiteral("new 222  "));
    ASSERT_TRUE(step.request);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    // Only the user and the new password are sent, under Info_Sugar with a capital I, unlike the
    // login's path.
    EXPECT_EQ(step.request->toEncoded(),
              "http://h:1/Info_Sugar/changePWD.asp?USER=%E5%BC%A0%E4%B8%89&PWD=new%20222");

    // The success reply has no exclamation mark; the box adds one. SavedPassword takes the new
    // password in memory only.
    EXPECT_EQ(flow.interpretReply(QStringLiteral("密码修改成功")), Field::None);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("密码修改成功！")});
    EXPECT_EQ(dialogs.last().icon, Dialogs::Icon::None);
    EXPECT_EQ(state.SavedPassword, QStringLiteral("new 222"));
    EXPECT_FALSE(home.exists(QStringLiteral("config.ini"))) << "the settings file is not touched";

    // The next change must give the new password as the old one.
    dialogs.clear();
    // After a success the former password is refused.
    EXPECT_FALSE(flow.change(QStringLiteral("old111"), QStringLiteral("x1"), QStringLiteral("x1")).request);
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("原密码输入错误！")});
    EXPECT_TRUE(flow.change(QStringLiteral("new 222"), QStringLiteral("x1"), QStringLiteral("x1")).request);
}

TEST_F(PasswordChange, AnyOtherReplyOrNoPressFocusesTheOldPasswordSilently) {
    // A flow never pressed ignores even the success text and returns None.
    PasswordChangeFlow idle(state, dialogs);
    EXPECT_EQ(idle.interpretReply(QStringLiteral("密码修改成功")), Field::None);
    EXPECT_EQ(state.SavedPassword, QStringLiteral("old111")) << "a reply before any press changes nothing";

    ASSERT_TRUE(flow.change(QStringLiteral("old111"), QStringLiteral("n1"), QStringLiteral("n1")).request);
    // An empty failed request, the rejection text and the success text with a mark all return Old
    // with no box.
    for (const QString &reply :
         {QString(), QStringLiteral("当前用户不存在"), QStringLiteral("密码修改成功！")})
        EXPECT_EQ(flow.interpretReply(reply), Field::Old) << reply.toStdString();
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_EQ(state.SavedPassword, QStringLiteral("old111"));
}

TEST_F(PasswordChange, TheOldPasswordIsThatOfThisRunsLogin) {
    // Not remembered at the login: the settings hold the placeholder, the login's
    // password is the one the account has.
    state.SavedPassword = QStringLiteral("739154");
    // Once logged in, LoginPassword is the one to match, so the remembered placeholder 739154 is
    // refused.
    state.LoggedIn = true;
    state.LoginPassword = QStringLiteral("real99");
    EXPECT_FALSE(flow.change(QStringLiteral("739154"), QStringLiteral("n1"), QStringLiteral("n1")).request);
    ASSERT_TRUE(flow.change(QStringLiteral("real99"), QStringLiteral("n1"), QStringLiteral("n1")).request);
    flow.interpretReply(QStringLiteral("密码修改成功"));
    // A success also updates LoginPassword, so the next change must give n1.
    EXPECT_EQ(state.LoginPassword, QStringLiteral("n1"));
    EXPECT_TRUE(flow.change(QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n2")).request);

    // The public account has no login of its own: the remembered password counts.
    ProgramState publicAccount;
    publicAccount.CurrentUser = QStringLiteral("公用帐号");
    publicAccount.SavedPassword = QStringLiteral("kept11");
    // For the public account, currentPassword falls back to the remembered password.
    EXPECT_EQ(PasswordChangeFlow::currentPassword(publicAccount), QStringLiteral("kept11"));
    PasswordChangeFlow publicFlow(publicAccount, dialogs);
    const auto step = publicFlow.change(QStringLiteral("kept11"), QStringLiteral("n1"), QStringLiteral("n1"));
    ASSERT_TRUE(step.request);
    // The public account's display name itself is sent as USER, checked here in decoded form
    // through toString.
    EXPECT_TRUE(step.request->toString().contains(QStringLiteral("USER=公用帐号")));
}

} // namespace
