#pragma once

#include <QString>
#include <optional>

namespace radirivo {

// The title every box carries unless it names its own.
QString applicationTitle();

// Modal message boxes and input boxes, the only way logic talks to the user.
// The desktop implementation shows real boxes; tests script the answers.
class Dialogs {
public:
    enum class Icon { None, Information, Exclamation, Error };
    // The button that Enter presses. A question about a value that is likely a
    // slip defaults to Cancel, so that a hurried Enter does not store it.
    enum class DefaultButton { Ok, Cancel };

    virtual ~Dialogs() = default;

    // A notice with an OK button. An empty title means the application's title.
    virtual void message(const QString &text, const QString &title = {}, Icon icon = Icon::None) = 0;
    // OK and Cancel; true only for OK.
    virtual bool question(const QString &text, const QString &title = {},
                          DefaultButton defaultButton = DefaultButton::Ok) = 0;
    // Yes and No; true only for Yes.
    virtual bool yesNo(const QString &text, const QString &title = {}, Icon icon = Icon::None) = 0;
    // A line of text typed by the user; nothing when the box was cancelled.
    virtual std::optional<QString> inputBox(const QString &prompt, const QString &title = {},
                                            const QString &defaultText = {}) = 0;

    // An input-validation error: error icon and the title "错误提示" unless given.
    void error(const QString &text, const QString &title = {});
};

} // namespace radirivo
