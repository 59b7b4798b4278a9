/*
 * Builds the password-change dialog and passes its three boxes to a PasswordChangeFlow.
 * cmdEdit_Click gets a step from the flow, moves focus to the box the step names and sends the
 * step's request, if any, on the window's own ExchangeChannel. The reply comes back through the
 * completion read wired in the constructor, and the box the flow picks from it gets focus in the
 * same way.
 */
#include "accounts/frmPassWord.h"

#include "accounts/ProgramState.h"
#include "accounts/ServerExchange.h"
#include "platform/ExchangeChannel.h"
#include "platform/Skin.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace radirivo {

frmPassWord::frmPassWord(Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), change_(programState(), dialogs), channel_(new ExchangeChannel(this)) {
    setObjectName(QStringLiteral("frmPassWord"));
    setWindowTitle(QStringLiteral("密码修改")); // "Change the password"

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);
    // Each call adds one masked box on the given row, with a label whose buddy is that box.
    auto addBox = [this, grid](int row, const char *name, const QString &caption) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setEchoMode(QLineEdit::Password);
        edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // '*'
        edit->setAccessibleName(caption.chopped(1));                             // without the colon
        auto *label = new QLabel(caption, this);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    txtOld = addBox(0, "txtOld", QStringLiteral("原密码："));     // "Old password:"
    txtNew = addBox(1, "txtNew", QStringLiteral("新密码："));     // "New password:"
    txtNewc = addBox(2, "txtNewc", QStringLiteral("确认密码：")); // "Confirm:"
    grid->setColumnStretch(1, 1);

    cmdEdit = new QPushButton(QStringLiteral("修改"), this); // "Change"
    cmdEdit->setObjectName(QStringLiteral("cmdEdit"));
    cmdEdit->setAccessibleName(QStringLiteral("修改"));
    cmdEdit->setDefault(true);
    connect(cmdEdit, &QPushButton::clicked, this, &frmPassWord::cmdEdit_Click);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdEdit);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(28, 22, 28, 18);
    outer->setSpacing(16);
    outer->addLayout(grid);
    outer->addLayout(buttons);
    setMinimumWidth(360);

    // Replies are handled here and not in cmdEdit_Click: the flow reads the reply text and names
    // the box to focus.
    ConnectCompletionRead(*channel_, this,
                          [this](const QString &replyText) { focus(change_.interpretReply(replyText)); });

    applySkin(this, skinFilePath());
    txtOld->setFocus();
}

frmPassWord::~frmPassWord() = default;

void frmPassWord::cmdEdit_Click() {
    // The flow checks the three texts; its step may name a box to focus and may carry a request.
    const PasswordChangeFlow::Step step = change_.change(txtOld->text(), txtNew->text(), txtNewc->text());
    focus(step.focus);
    // Without a request, only the focus changes.
    if (step.request)
        channel_->navigate(*step.request);
}

void frmPassWord::focus(PasswordChangeFlow::Field field) {
    switch (field) {
    case PasswordChangeFlow::Field::Old:
        txtOld->setFocus();
        break;
    case PasswordChangeFlow::Field::New:
        txtNew->setFocus();
        break;
    case PasswordChangeFlow::Field::Confirm:
        txtNewc->setFocus();
        break;
    // None leaves focus where it is.
    case PasswordChangeFlow::Field::None:
        break;
    }
}

} // namespace radirivo
