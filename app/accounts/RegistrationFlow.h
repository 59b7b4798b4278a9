#pragma once

#include "accounts/ProgramState.h"
#include "platform/Dialogs.h"

#include <QUrl>
#include <optional>

namespace radirivo {

// What the registration window decides: the availability check, the checks of a
// submission in their order, the request, and what each reply means.
class RegistrationFlow {
public:
    // Where the window puts the focus after a step.
    enum class Field { None, UserId, Password, PWDConfirm, Check1 };

    struct Form {
        QString userId, password, passwordConfirm;
        QString name;
        bool male = false, female = false;
        QString age, country, area, history, phone, email;
        bool agreed = false; // Check1
    };

    struct Step {
        std::optional<QUrl> request; // what to send, when every check passed
        Field focus = Field::None;
        bool showAgreement = false;
    };

    // An account the service has just created, for the login window.
    struct Account {
        QString user;
        QString password;
        QString name; // the patient's name, as sent
    };

    RegistrationFlow(const ProgramState &state, Dialogs &dialogs);

    // Command1.
    Step checkAvailability(const QString &userId);
    // cmdInsert.
    Step submit(const Form &form);
    // Every page that completes on the window's channel. After "用户添加成功" the
    // account is remembered in the settings and returned for the login window.
    std::optional<Account> interpretReply(const QString &replyText);

    // The "sex" value: "男", "女", or "无" when neither is chosen.
    static QString sexValue(bool male, bool female);

private:
    const ProgramState &state_;
    Dialogs &dialogs_;
    std::optional<Account> submitted_;
};

// The name ("姓名") sent with the last account this program registered; empty
// when none was given or no account was registered here.
QString ReadRegisteredName();

} // namespace radirivo
