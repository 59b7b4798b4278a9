#pragma once

#include "platform/Dialogs.h"

#include <memory>

class QWidget;

namespace radirivo {

// Real modal boxes on the desktop.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget *parent = nullptr) : parent_(parent) {}
    void message(const QString &text, const QString &title, Icon icon) override;
    // The seam's default button also for callers that hold a QtDialogs itself.
    bool question(const QString &text, const QString &title,
                  DefaultButton defaultButton = DefaultButton::Ok) override;
    bool yesNo(const QString &text, const QString &title, Icon icon) override;
    std::optional<QString> inputBox(const QString &prompt, const QString &title,
                                    const QString &defaultText) override;

private:
    QWidget *parent_;
};

// The boxes the application uses. With RADIRIVO_DIALOG_LOG set to a file, boxes
// are not shown but appended to that file and answered with their default
// button, so end-to-end checks can run the real program unattended.
Dialogs &desktopDialogs();

} // namespace radirivo
