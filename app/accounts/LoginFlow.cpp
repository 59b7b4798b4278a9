/*
 * Turns the login window's input into either an immediate switch to the public account or a
 * check-login request, then reads that request's reply into the program state and the settings
 * file. start records the trimmed user and the password it sends. interpretReply commits those
 * recorded values, not the window's current fields, so the account that succeeds is the one that
 * was sent. AwaitingReply gates the reply: interpretReply does nothing until start has run, and
 * keeps waiting while no page can be read.
 */
#include "accounts/LoginFlow.h"

#include "accounts/ScramblePassword.h"
#include "accounts/ServerExchange.h"
#include "accounts/Settings.h"
#include "platform/ServiceTrust.h"

namespace radirivo {

namespace {

// Exact reply texts, matched in this order by MatchStatusReply: index 0 means success, index 1
// means an unknown user.
const QString loginOk = QStringLiteral("登录成功！");
const QString noSuchUser = QStringLiteral("当前用户不存在");

} // namespace

const QString LoginFlow::publicAccountName = QStringLiteral("公用帐号");
const QString LoginFlow::passwordPlaceholder = QStringLiteral("739154");

LoginFlow::Opening LoginFlow::opening(const ProgramState &state) {
    Opening o;
    o.showRegistrationPanel = isPublicAccount(state.CurrentUser);
    // The public account is always listed first, so when the remembered user is that same name it
    // appears twice.
    o.accounts = {publicAccountName, state.CurrentUser};
    o.userName = state.CurrentUser;
    o.password = state.SavedPassword;
    return o;
}

QString LoginFlow::userNameForChoice(const QString &chosen) {
    const QString name = TrimSpaces(chosen);
    // Maps the display name back to TEMP so that start and isPublicAccount recognise the choice;
    // any other entry is only trimmed.
    return name == publicAccountName ? QStringLiteral("TEMP") : name;
}

bool LoginFlow::isPublicAccount(const QString &userName) {
    return TrimSpaces(userName).toUpper() == QStringLiteral("TEMP");
}

LoginFlow::LoginFlow(ProgramState &state, Dialogs &dialogs) : state_(state), dialogs_(dialogs) {}

std::optional<QUrl> LoginFlow::start(const QString &userName, const QString &password) {
    // Set on both branches, before the public-account check.
    AwaitingReply = true;
    if (isPublicAccount(userName)) {
        // No request is made: the display name becomes the current user, and LoggedIn and the
        // settings are left as they are.
        state_.CurrentUser = publicAccountName;
        return std::nullopt;
    }
    // Kept for interpretReply, which commits these rather than whatever the window holds when the
    // reply arrives.
    sentUser_ = TrimSpaces(userName);
    sentPassword_ = password;
    return BuildRequestUrl(state_.ServerBaseUrl, QStringLiteral("/info_Sugar/chklogin.asp"),
                           {{QStringLiteral("?USER="), sentUser_}, {QStringLiteral("&PWD="), sentPassword_}});
}

LoginFlow::Outcome LoginFlow::interpretReply(const std::optional<QString> &replyText, bool rememberPassword,
                                             const std::optional<QString> &certificateProblem) {
    if (!AwaitingReply)
        return Outcome::NotAwaiting;
    // AwaitingReply stays true here, so a page read later for the same request is still
    // interpreted.
    if (!replyText)
        return Outcome::Unreadable;
    // Cleared before matching, so after one reply has counted every further one gives NotAwaiting
    // until start runs again.
    AwaitingReply = false;
    switch (MatchStatusReply(*replyText, {loginOk, noSuchUser})) {
    case 0: {
        // The password is trimmed only when committed; the request carried it as it was typed.
        const QString password = TrimSpaces(sentPassword_);
        state_.CurrentUser = sentUser_;
        WriteSetting(QStringLiteral("main"), QStringLiteral("User"), sentUser_);
        // Either the password or the fixed placeholder is written, so an earlier remembered
        // password never survives an unticked box.
        WriteRememberedPassword(rememberPassword ? password : passwordPlaceholder);
        state_.LoggedIn = true;
        state_.LoginPassword = password;
        return Outcome::LoggedIn;
    }
    case 1:
        // "Wrong user name or password, please log in again"
        dialogs_.message(QStringLiteral("用户名或密码错误，请重新登陆"));
        return Outcome::Rejected;
    default:
        // A certificate problem replaces the generic network message and is also recorded as said
        // with CertificateNotice.
        if (certificateProblem) {
            CertificateNotice::program().markSaid(*certificateProblem);
            dialogs_.message(*certificateProblem, {}, Dialogs::Icon::Exclamation);
            return Outcome::NetworkError;
        }
        // "Network connection error, please check that the network works"
        dialogs_.message(QStringLiteral("网络连接错误，请确认网络是否正常"));
        return Outcome::NetworkError;
    }
}

} // namespace radirivo
