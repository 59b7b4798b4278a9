#pragma once

#include "platform/Dialogs.h"

#include <QList>
#include <QStringList>
#include <deque>
#include <functional>

namespace radirivo::test {

// Records every box and answers questions and input boxes from a script.
class ScriptedDialogs : public Dialogs {
public:
    struct Box {
        QString kind; // "message", "question", "yesno", "input"
        QString text;
        QString title;
        Icon icon = Icon::None;
        DefaultButton defaultButton = DefaultButton::Ok; // questions only
    };

    void message(const QString &text, const QString &title, Icon icon) override;
    bool question(const QString &text, const QString &title, DefaultButton defaultButton) override;
    // Answered from the same queue as question: true for Yes.
    bool yesNo(const QString &text, const QString &title, Icon icon) override;
    std::optional<QString> inputBox(const QString &prompt, const QString &title,
                                    const QString &defaultText) override;

    void answer(bool ok) { answers.push_back(ok); }
    void type(std::optional<QString> text) { typed.push_back(std::move(text)); }

    QStringList texts() const;
    const Box &last() const { return boxes.back(); }
    void clear() { boxes.clear(); }

    QList<Box> boxes;
    std::deque<bool> answers;
    // Runs while a box is up, before it is answered: what the event loop of a
    // real modal box would deliver meanwhile (timers, replies).
    std::function<void(const Box &)> whileShown;
    std::deque<std::optional<QString>> typed;

private:
    void show(const Box &box);
    bool nextAnswer(const QString &text);
};

} // namespace radirivo::test
