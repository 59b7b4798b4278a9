/*
 * Implements the scripted dialogs. Every kind of box goes through show, which records it and runs
 * whileShown. Questions and yes/no boxes then take the front of one shared answer queue, and input
 * boxes take the front of the typed queue. If a queue is empty, the box adds a nonfatal test
 * failure and answers false or no text, so an unexpected box fails the test without stopping it.
 */
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace radirivo::test {

// The box is recorded before whileShown runs, so a callback that inspects boxes already sees the
// box it is running for.
void ScriptedDialogs::show(const Box &box) {
    boxes.append(box);
    if (whileShown)
        whileShown(box);
}

void ScriptedDialogs::message(const QString &text, const QString &title, Icon icon) {
    show({QStringLiteral("message"), text, title, icon});
}

bool ScriptedDialogs::question(const QString &text, const QString &title, DefaultButton defaultButton) {
    show({QStringLiteral("question"), text, title, Icon::None, defaultButton});
    return nextAnswer(text);
}

bool ScriptedDialogs::yesNo(const QString &text, const QString &title, Icon icon) {
    show({QStringLiteral("yesno"), text, title, icon});
    return nextAnswer(text);
}

bool ScriptedDialogs::nextAnswer(const QString &text) {
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << text.toStdString();
        return false;
    }
    const bool ok = answers.front();
    answers.pop_front();
    return ok;
}

std::optional<QString> ScriptedDialogs::inputBox(const QString &prompt, const QString &title,
                                                 const QString &) {
    show({QStringLiteral("input"), prompt, title, Icon::None});
    if (typed.empty()) {
        ADD_FAILURE() << "unexpected input box: " << prompt.toStdString();
        return std::nullopt;
    }
    auto text = typed.front();
    typed.pop_front();
    return text;
}

QStringList ScriptedDialogs::texts() const {
    QStringList out;
    for (const Box &b : boxes)
        out << b.text;
    return out;
}

} // namespace radirivo::test
