#pragma once

#include "download/Prompts.h"

#include <QStringList>
#include <deque>
#include <gtest/gtest.h>

namespace radirivo::download::test {

// Records every box the control shows and answers from the queues a test fills.
// A question nobody scripted fails the test and is answered No / cancelled.
class ScriptedPrompts : public Prompts {
public:
    // "message|title|text", "yesno|title|text", "input|title|prompt|default", in order.
    QStringList shown;
    std::deque<bool> yesNo;
    std::deque<std::optional<QString>> inputs;

    void message(const QString &text, const QString &title, Icon) override {
        shown << QStringLiteral("message|%1|%2").arg(title, text);
    }
    bool askYesNo(const QString &text, const QString &title, Icon) override {
        shown << QStringLiteral("yesno|%1|%2").arg(title, text);
        if (yesNo.empty()) {
            ADD_FAILURE() << "unscripted question: " << text.toStdString();
            return false;
        }
        const bool answer = yesNo.front();
        yesNo.pop_front();
        return answer;
    }
    std::optional<QString> inputBox(const QString &prompt, const QString &title,
                                    const QString &defaultText) override {
        shown << QStringLiteral("input|%1|%2|%3").arg(title, prompt, defaultText);
        if (inputs.empty()) {
            ADD_FAILURE() << "unscripted input box: " << prompt.toStdString();
            return std::nullopt;
        }
        auto answer = inputs.front();
        inputs.pop_front();
        return answer;
    }
};

} // namespace radirivo::download::test
