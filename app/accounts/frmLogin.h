#pragma once

#include "accounts/LoginFlow.h"
#include "platform/Dialogs.h"

#include <QDialog>
#include <QTimer>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMovie;
class QPushButton;

namespace radirivo {

class ExchangeChannel;
class frmUserManager;

// The login window: the gate to the main window. A named account is checked by
// the service; the public account TEMP goes straight on.
class frmLogin : public QDialog {
    Q_OBJECT
public:
    static constexpr int replyMs = 2500;

    explicit frmLogin(Dialogs &dialogs, QWidget *parent = nullptr);
    ~frmLogin() override;

    // The opening steps: skin, registration panel, account list, boxes, animation.
    void load();

    // The program's login window while one exists; a registration fills it in.
    static frmLogin *instance();

    // What follows a login: the main window.
    std::function<void()> openMainWindow;
    // Ends the program when the login is cancelled before any named login.
    std::function<void()> endProgram;

    LoginFlow &flow() { return flow_; }
    ExchangeChannel &channel() { return *channel_; }

    QLabel *lblUserName;
    QLineEdit *txtUserName;
    QComboBox *Combo1;
    QLabel *lblPassword;
    QLineEdit *txtPassword;
    QCheckBox *Check1;
    QPushButton *cmdOK;
    QPushButton *cmdCancel;
    QFrame *Picture1;
    QLabel *Label2;
    QPushButton *Command1;
    QLabel *Gif89a1;
    QTimer *Timer2;

public slots:
    void cmdOK_Click();
    void Timer2_Timer();
    // Cancel, Esc and the close box.
    void reject() override;
    // Label2 opens the registration modally, Command1 beside this window.
    frmUserManager *openRegistration(bool modal);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Dialogs &dialogs_;
    LoginFlow flow_;
    ExchangeChannel *channel_;
    QMovie *movie_ = nullptr;
};

} // namespace radirivo
