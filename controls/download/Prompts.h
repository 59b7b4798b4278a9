#pragma once

#include <QString>
#include <optional>

namespace radirivo::download {

// The boxes the control may show, supplied by its host so that the control knows
// nothing of the host's windows: the no-connection notice and the overwrite questions.
class Prompts {
public:
    enum class Icon { None, Information, Exclamation, Critical };

    virtual ~Prompts() = default;

    // A notice with an OK button. An empty title means the host's own title.
    virtual void message(const QString &text, const QString &title, Icon icon) = 0;
    // Yes and No; true for Yes.
    virtual bool askYesNo(const QString &text, const QString &title, Icon icon) = 0;
    // A line typed by the user, offered defaultText; nothing when the box was cancelled.
    virtual std::optional<QString> inputBox(const QString &prompt, const QString &title,
                                            const QString &defaultText) = 0;
};

} // namespace radirivo::download
