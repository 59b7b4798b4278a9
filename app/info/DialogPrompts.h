#pragma once

#include "download/Prompts.h"

namespace radirivo {

class Dialogs;

// The download control's boxes shown as the application's own message boxes.
class DialogPrompts : public download::Prompts {
public:
    explicit DialogPrompts(Dialogs &dialogs) : dialogs_(dialogs) {}

    void message(const QString &text, const QString &title, Icon icon) override;
    bool askYesNo(const QString &text, const QString &title, Icon icon) override;
    std::optional<QString> inputBox(const QString &prompt, const QString &title,
                                    const QString &defaultText) override;

private:
    Dialogs &dialogs_;
};

} // namespace radirivo
