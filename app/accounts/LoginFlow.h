#pragma once

#include "accounts/ProgramState.h"
#include "platform/Dialogs.h"

#include <QStringList>
#include <QUrl>
#include <optional>

namespace radirivo {

// What the login window decides: the public account that needs no service, the
// request of a named login, and what its reply means for the login state and the
// settings. The window holds the controls and the reply timer.
class LoginFlow {
public:
    // The public account's display name, and the name typed to choose it.
    static const QString publicAccountName;
    // Remembered in place of a password the user chose not to keep, so that the
    // next start shows six masked characters instead of an empty box.
    static const QString passwordPlaceholder;

    // What the window shows when it opens.
    struct Opening {
        bool showRegistrationPanel = false; // the remembered user is the public account
        QStringList accounts;               // Combo1: the public account, then the remembered user
        QString userName;
        QString password;
    };
    static Opening opening(const ProgramState &state);
    // txtUserName after an entry of Combo1 is chosen.
    static QString userNameForChoice(const QString &chosen);
    // TEMP in any letter case, with any spaces around it.
    static bool isPublicAccount(const QString &userName);

    LoginFlow(ProgramState &state, Dialogs &dialogs);

    // Set by every login started; only then is a reply read.
    bool AwaitingReply = false;

    // cmdOK, once the busy animation shows. The public account becomes the
    // current user at once and nothing is returned; a named account gives the
    // request to send.
    std::optional<QUrl> start(const QString &userName, const QString &password);

    enum class Outcome {
        NotAwaiting,  // no login was started: nothing to do
        Unreadable,   // no page yet: stop quietly, the user may press OK again
        LoggedIn,     // go on to the main window
        Rejected,     // wrong user name or password, told
        NetworkError, // anything else, told
    };
    // Reads the reply of the latest request (nothing when no page has arrived).
    // The account is the one that was sent; rememberPassword is "记住密码" now.
    // certificateProblem: the request found no secure connection, which is said
    // in place of the network error, since checking the network would not help.
    Outcome interpretReply(const std::optional<QString> &replyText, bool rememberPassword,
                           const std::optional<QString> &certificateProblem = std::nullopt);

private:
    ProgramState &state_;
    Dialogs &dialogs_;
    QString sentUser_;
    QString sentPassword_;
};

} // namespace radirivo
