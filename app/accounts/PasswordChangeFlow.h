#pragma once

#include "accounts/ProgramState.h"
#include "platform/Dialogs.h"

#include <QUrl>
#include <optional>

namespace radirivo {

// What the password window decides: the checks of a change in their order, the
// request, and what its reply means.
class PasswordChangeFlow {
public:
    // Where the window puts the focus after a step.
    enum class Field { None, Old, New, Confirm };

    struct Step {
        std::optional<QUrl> request; // what to send, when every check passed
        Field focus = Field::None;
    };

    PasswordChangeFlow(ProgramState &state, Dialogs &dialogs);

    // Set by every press of cmdEdit and never cleared: replies count only after one.
    bool AwaitingReply = false;

    // cmdEdit.
    Step change(const QString &oldPassword, const QString &newPassword, const QString &confirmation);
    // Every page that completes on the window's channel; the focus to set.
    Field interpretReply(const QString &replyText);

    // What the old password must be: the password of this run's named login (or
    // of the change since), else the remembered one.
    static QString currentPassword(const ProgramState &state);

private:
    ProgramState &state_;
    Dialogs &dialogs_;
    QString sentPassword_;
    QString replacedPassword_; // the old password of the change sent
};

} // namespace radirivo
