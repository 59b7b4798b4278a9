/*
 * Declares the password-change dialog, which owns its PasswordChangeFlow and ExchangeChannel and
 * exposes both through accessors, along with its three boxes and its button.
 */
#pragma once

#include "accounts/PasswordChangeFlow.h"
#include "platform/Dialogs.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace radirivo {

class ExchangeChannel;

// The password window: sets a new password for the current account.
class frmPassWord : public QDialog {
    Q_OBJECT
public:
    explicit frmPassWord(Dialogs &dialogs, QWidget *parent = nullptr);
    ~frmPassWord() override;

    // A reference into the dialog's own flow, valid only while the dialog lives.
    PasswordChangeFlow &passwordChange() { return change_; }
    ExchangeChannel &channel() { return *channel_; }

    QLineEdit *txtOld;
    QLineEdit *txtNew;
    QLineEdit *txtNewc;
    QPushButton *cmdEdit;

public slots:
    void cmdEdit_Click();

private:
    void focus(PasswordChangeFlow::Field field);

    PasswordChangeFlow change_;
    ExchangeChannel *channel_;
};

} // namespace radirivo
