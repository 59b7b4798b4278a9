// Message boxes for the targets whose code asks the user something.
#pragma once

#include "platform/Dialogs.h"

#include <QStringList>

namespace radirivo::fuzz {

// Boxes nobody sees: messages are kept, questions answered with `accept`.
class QuietDialogs : public Dialogs {
public:
    void message(const QString &text, const QString &, Icon) override { messages.append(text); }
    bool question(const QString &, const QString &, DefaultButton) override {
        ++questions;
        return accept;
    }
    bool yesNo(const QString &, const QString &, Icon) override {
        ++questions;
        return accept;
    }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &) override {
        return std::nullopt;
    }
    QStringList messages;
    int questions = 0;
    bool accept = false;
};

} // namespace radirivo::fuzz
