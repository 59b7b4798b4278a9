#include "accounts/PasswordChangeFlow.h"

#include "accounts/ScramblePassword.h"
#include "accounts/ServerExchange.h"
#include "accounts/Settings.h"

namespace radirivo {

PasswordChangeFlow::PasswordChangeFlow(ProgramState &state, Dialogs &dialogs)
    : state_(state), dialogs_(dialogs) {}

QString PasswordChangeFlow::currentPassword(const ProgramState &state) {
    return state.LoginPassword.value_or(state.SavedPassword);
}

PasswordChangeFlow::Step PasswordChangeFlow::change(const QString &oldPassword, const QString &newPassword,
                                                    const QString &confirmation) {
    AwaitingReply = true;
    const QString oldTrimmed = TrimSpaces(oldPassword);
    const QString newTrimmed = TrimSpaces(newPassword);
    const QString confirmTrimmed = TrimSpaces(confirmation);
    if (oldTrimmed.isEmpty()) {
        dialogs_.error(QStringLiteral("原密码不能为空")); // "The old password must not be empty"
        return {std::nullopt, Field::Old};
    }
    if (newTrimmed.isEmpty()) {
        dialogs_.error(QStringLiteral("新密码不能为空")); // "The new password must not be empty"
        return {std::nullopt, Field::New};
    }
    if (confirmTrimmed.isEmpty()) {
        dialogs_.error(QStringLiteral("确认密码不能为空")); // "The confirmation must not be empty"
        return {std::nullopt, Field::Confirm};
    }
    if (oldTrimmed != currentPassword(state_)) {
        dialogs_.error(QStringLiteral("原密码输入错误！")); // "The old password is wrong"
        return {std::nullopt, Field::Old};
    }
    if (newTrimmed != confirmTrimmed) {
        // "The new password and its confirmation differ"
        dialogs_.message(QStringLiteral("新密码和确认密码不一致"));
        return {std::nullopt, Field::New};
    }
    sentPassword_ = newTrimmed;
    replacedPassword_ = oldTrimmed;
    return {BuildRequestUrl(
        state_.ServerBaseUrl, QStringLiteral("/Info_Sugar/changePWD.asp"),
        {{QStringLiteral("?USER="), state_.CurrentUser}, {QStringLiteral("&PWD="), sentPassword_}})};
}

PasswordChangeFlow::Field PasswordChangeFlow::interpretReply(const QString &replyText) {
    if (!AwaitingReply)
        return Field::None;
    if (replyText != QStringLiteral("密码修改成功")) // "password changed"
        return Field::Old;
    // The next start logs in with what config.ini remembers, so a remembered
    // password of this account follows the change. The placeholder of a
    // password not remembered, or another account's, stays as it is.
    if (ReadSetting(QStringLiteral("main"), QStringLiteral("User"), {}) == state_.CurrentUser &&
        ReadRememberedPassword() == replacedPassword_)
        WriteRememberedPassword(sentPassword_);
    state_.SavedPassword = sentPassword_;
    if (state_.LoginPassword)
        state_.LoginPassword = sentPassword_;
    dialogs_.message(QStringLiteral("密码修改成功！"));
    return Field::None;
}

} // namespace radirivo
