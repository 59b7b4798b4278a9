/*
 * Implements Dialogs in two ways. QtDialogs shows real modal boxes with Chinese button captions.
 * LoggedDialogs writes each box as one line to a file and answers it as its default button would.
 * desktopDialogs picks between them on its first call, from RADIRIVO_DIALOG_LOG, and keeps that
 * choice for the whole run. In both, an empty title is replaced by applicationTitle().
 */
#include "platform/QtDialogs.h"

#include <QFile>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace radirivo {

namespace {

QMessageBox::Icon toQt(Dialogs::Icon icon) {
    switch (icon) {
    case Dialogs::Icon::Information:
        return QMessageBox::Information;
    case Dialogs::Icon::Exclamation:
        return QMessageBox::Warning;
    case Dialogs::Icon::Error:
        return QMessageBox::Critical;
    // None, and any value not listed, falls through to no icon.
    case Dialogs::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QString titleOr(const QString &title) {
    return title.isEmpty() ? applicationTitle() : title;
}

class LoggedDialogs : public Dialogs {
public:
    explicit LoggedDialogs(QString path) : path_(std::move(path)) {}
    void message(const QString &text, const QString &title, Icon icon) override {
        log(QStringLiteral("message"), text, title, int(icon));
    }
    bool question(const QString &text, const QString &title, DefaultButton defaultButton) override {
        log(QStringLiteral("question"), text, title, 0);
        // The answer matches the default the real box would have: true only when Ok is the default
        // button.
        return defaultButton == DefaultButton::Ok;
    }
    bool yesNo(const QString &text, const QString &title, Icon icon) override {
        log(QStringLiteral("yesno"), text, title, int(icon));
        // True, because the real yes/no box has Yes as its default.
        return true;
    }
    std::optional<QString> inputBox(const QString &prompt, const QString &title,
                                    const QString &defaultText) override {
        log(QStringLiteral("input"), prompt, title, 0);
        // Acts as if the user accepted the prompt with the default text unchanged.
        return defaultText;
    }

private:
    void log(const QString &kind, const QString &text, const QString &title, int icon) {
        QFile f(path_);
        // If the log file cannot be opened, nothing is recorded, but the box is still answered.
        if (f.open(QIODevice::Append)) {
            f.write(
                QStringLiteral("%1\t%2\t%3\t%4\n").arg(kind, titleOr(title)).arg(icon).arg(text).toUtf8());
        }
    }
    QString path_;
};

} // namespace

void QtDialogs::message(const QString &text, const QString &title, Icon icon) {
    QMessageBox box(toQt(icon), titleOr(title), text, QMessageBox::Ok, parent_);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定")); // OK
    box.exec();
}

bool QtDialogs::question(const QString &text, const QString &title, DefaultButton defaultButton) {
    QMessageBox box(QMessageBox::NoIcon, titleOr(title), text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent_);
    // The default button is the one Enter presses.
    box.setDefaultButton(defaultButton == DefaultButton::Ok ? QMessageBox::Ok : QMessageBox::Cancel);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));     // OK
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消")); // Cancel
    return box.exec() == QMessageBox::Ok;
}

bool QtDialogs::yesNo(const QString &text, const QString &title, Icon icon) {
    QMessageBox box(toQt(icon), titleOr(title), text, QMessageBox::Yes | QMessageBox::No, parent_);
    // Yes is the default, which matches the answer the logged variant gives.
    box.setDefaultButton(QMessageBox::Yes);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是")); // Yes
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));  // No
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::inputBox(const QString &prompt, const QString &title,
                                           const QString &defaultText) {
    QInputDialog box(parent_);
    box.setWindowTitle(titleOr(title));
    box.setLabelText(prompt);
    box.setTextValue(defaultText);
    box.setOkButtonText(QStringLiteral("确定"));
    box.setCancelButtonText(QStringLiteral("取消"));
    // Cancel or closing the box gives nullopt, which is distinct from accepting an empty text.
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return box.textValue();
}

Dialogs &desktopDialogs() {
    // A function-local static is built once, on the first call, so the environment is read only
    // then. The real boxes have no parent window.
    static std::unique_ptr<Dialogs> dialogs = []() -> std::unique_ptr<Dialogs> {
        const QByteArray log = qgetenv("RADIRIVO_DIALOG_LOG");
        if (!log.isEmpty())
            return std::make_unique<LoggedDialogs>(QString::fromLocal8Bit(log));
        return std::make_unique<QtDialogs>();
    }();
    return *dialogs;
}

} // namespace radirivo
