#pragma once

#include "accounts/RegistrationFlow.h"
#include "platform/Dialogs.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextBrowser;

namespace radirivo {

class ExchangeChannel;

// The registration window: checks whether a user name is free and creates the
// account at the service.
class frmUserManager : public QDialog {
    Q_OBJECT
public:
    explicit frmUserManager(Dialogs &dialogs, QWidget *parent = nullptr);
    ~frmUserManager() override;

    RegistrationFlow &registration() { return registration_; }
    ExchangeChannel &channel() { return *channel_; }

    QLineEdit *txtUserId;
    QLineEdit *txtPassword;
    QLineEdit *txtPWDConfirm;
    QPushButton *Command1;
    QGroupBox *fraOptional;
    QLineEdit *txtXM;
    QRadioButton *Option1, *Option2;
    QLineEdit *txtAge;
    QLineEdit *txtCountry;
    QLineEdit *txtArea;
    QLineEdit *txtHistory;
    QLineEdit *txtLXDH;
    QLineEdit *txtEmail;
    QCheckBox *Check1;
    QTextBrowser *RichTextBox1;
    QPushButton *cmdInsert;

    // The registration agreement: terms of use and the program's functions.
    static QString agreementText();

signals:
    // The service created this account; the login window takes it.
    void registered(const QString &user, const QString &password);

public slots:
    void Command1_Click();
    void cmdInsert_Click();
    void Check1_Click();

private:
    void focus(RegistrationFlow::Field field);
    void send(const RegistrationFlow::Step &step);

    RegistrationFlow registration_;
    ExchangeChannel *channel_;
};

// Opens a registration window, modal or beside its parent; the account it
// registers fills the program's login window.
frmUserManager *openRegistrationWindow(Dialogs &dialogs, QWidget *parent, bool modal);

} // namespace radirivo
