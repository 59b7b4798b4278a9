/*
 * Validates the registration window's input and builds the availability and add-user requests,
 * then turns each reply page into a message and, on success, a stored account. submit keeps the
 * trimmed account it sends in submitted_. interpretReply reports and saves that kept account, not
 * the form's current contents. Both requests share one reply channel, so interpretReply recognises
 * the add-user success, the availability answers and two other texts by exact comparison; any
 * other page passes silently.
 */
#include "accounts/RegistrationFlow.h"

#include "accounts/Md5Hex.h"
#include "accounts/ScramblePassword.h"
#include "accounts/ServerExchange.h"
#include "accounts/Settings.h"

namespace radirivo {

namespace {

// Counted in UTF-16 code units of the trimmed password; the mix of letters and digits is not
// checked.
constexpr int minimumPasswordLength = 6;

// Beside MAIN/User and MAIN/PassWord, which a registration writes too.
const QString registeredNameKey = QStringLiteral("Name");

} // namespace

RegistrationFlow::RegistrationFlow(const ProgramState &state, Dialogs &dialogs)
    : state_(state), dialogs_(dialogs) {}

// Male wins when both are set.
QString RegistrationFlow::sexValue(bool male, bool female) {
    if (male)
        return QStringLiteral("男");
    if (female)
        return QStringLiteral("女");
    return QStringLiteral("无"); // none given
}

RegistrationFlow::Step RegistrationFlow::checkAvailability(const QString &userId) {
    const QString user = TrimSpaces(userId);
    // A name of only spaces counts as empty, because it is trimmed first.
    if (user.isEmpty()) {
        dialogs_.message(QStringLiteral("请输入用户名")); // "Please enter a user name"
        return {std::nullopt, Field::UserId};
    }
    return {BuildRequestUrl(state_.ServerBaseUrl, QStringLiteral("/info_Sugar/chkExist.asp"),
                            {{QStringLiteral("?USER="), user}})};
}

RegistrationFlow::Step RegistrationFlow::submit(const Form &form) {
    // The agreement is checked before any field, so an unticked box hides the other errors;
    // showAgreement asks the window to display the agreement.
    if (!form.agreed) {
        // "Read and accept the registration agreement first, then register"
        dialogs_.message(QStringLiteral("先阅读并同意注册协议，然后才能注册"));
        return {std::nullopt, Field::Check1, true};
    }
    const QString user = TrimSpaces(form.userId);
    const QString password = TrimSpaces(form.password);
    if (user.isEmpty()) {
        dialogs_.error(QStringLiteral("输入的用户名不能为空")); // "The user name must not be empty"
        return {std::nullopt, Field::UserId};
    }
    // Example: "  abc12 " trims to five characters and is refused.
    if (password.size() < minimumPasswordLength) {
        // "The password must be 6 or more digits and letters"; only the length is checked.
        dialogs_.error(QStringLiteral("密码必须是6位以上的数字、字母混合字符"));
        return {std::nullopt, Field::Password};
    }
    // The confirmation is trimmed too, so spaces around either entry do not make them differ.
    if (TrimSpaces(form.passwordConfirm) != password) {
        dialogs_.error(QStringLiteral("两次输入的密码不一致，请重新输入")); // "The two passwords differ"
        return {std::nullopt, Field::PWDConfirm};
    }
    // Stored before the request is sent and replaced by each later submit that passes every check,
    // so a success reply is credited to the latest submission.
    submitted_ = Account{user, password, TrimSpaces(form.name)};
    // Only the password is hashed for sending (MD5 of its GBK bytes); the kept account holds the
    // plain trimmed text.
    return {BuildRequestUrl(state_.ServerBaseUrl, QStringLiteral("/info_Sugar/_AddUser.asp"),
                            {{QStringLiteral("?USER="), user},
                             {QStringLiteral("&PWD="), Md5Hex(password)},
                             {QStringLiteral("&Name="), TrimSpaces(form.name)},
                             {QStringLiteral("&sex="), sexValue(form.male, form.female)},
                             {QStringLiteral("&age="), TrimSpaces(form.age)},
                             {QStringLiteral("&country="), TrimSpaces(form.country)},
                             {QStringLiteral("&addr="), TrimSpaces(form.area)},
                             {QStringLiteral("&bl="), TrimSpaces(form.history)},
                             {QStringLiteral("&phone="), TrimSpaces(form.phone)},
                             {QStringLiteral("&Email="), TrimSpaces(form.email)}})};
}

std::optional<RegistrationFlow::Account> RegistrationFlow::interpretReply(const QString &replyText) {
    if (replyText == QStringLiteral("用户添加成功")) { // "user added"
        // A success with no submission from this object is dropped without a message or any
        // settings write.
        if (!submitted_)
            return std::nullopt;
        const Account account = *submitted_;
        // "Registered! Please remember your details:" / "User name:" / "Password:"
        dialogs_.message(QStringLiteral("注册成功！请记住您的注册信息：\n\n用户名：  ") + account.user +
                         QStringLiteral("\n密码：  ") + account.password);
        // Uses the same user and password keys the login flow writes, so the next login window
        // opens on the new account.
        WriteSetting(QStringLiteral("main"), QStringLiteral("User"), account.user);
        WriteRememberedPassword(account.password);
        WriteSetting(QStringLiteral("main"), registeredNameKey, account.name);
        return account;
    }
    struct Known {
        QString reply;
        QString message;
    };
    // Exact reply texts and the message each one shows; the first equal one wins and any other
    // text shows nothing.
    static const Known known[] = {
        {QStringLiteral("用户删除成功"), QStringLiteral("用户删除成功！")}, // "user deleted"
        {QStringLiteral("SQL语句成功执行！"), QStringLiteral("SQL语句成功执行！")},
        // "Congratulations, this login name can be used" / "Sorry, the account is taken"
        {QStringLiteral("帐号可用"), QStringLiteral("恭喜， 该登陆名可以使用！")},
        {QStringLiteral("帐号已经被占用"), QStringLiteral("对不起， 帐号已经被占用")},
    };
    for (const Known &k : known) {
        if (replyText == k.reply) {
            dialogs_.message(k.message);
            break;
        }
    }
    return std::nullopt;
}

// Reads the key that interpretReply writes; empty when it is absent.
QString ReadRegisteredName() {
    return ReadSetting(QStringLiteral("main"), registeredNameKey, {});
}

} // namespace radirivo
