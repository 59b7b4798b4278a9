/*
 * Adapts the download control's Prompts interface to Dialogs: each call maps the icon and forwards
 * its text, title and answer unchanged.
 */
#include "info/DialogPrompts.h"

#include "platform/Dialogs.h"

namespace radirivo {

namespace {

// Critical maps to the Error icon of Dialogs; None, and any value outside the enum, falls through
// to no icon.
Dialogs::Icon toDialogs(download::Prompts::Icon icon) {
    switch (icon) {
    case download::Prompts::Icon::Information:
        return Dialogs::Icon::Information;
    case download::Prompts::Icon::Exclamation:
        return Dialogs::Icon::Exclamation;
    case download::Prompts::Icon::Critical:
        return Dialogs::Icon::Error;
    case download::Prompts::Icon::None:
        break;
    }
    return Dialogs::Icon::None;
}

} // namespace

void DialogPrompts::message(const QString &text, const QString &title, Icon icon) {
    dialogs_.message(text, title, toDialogs(icon));
}

bool DialogPrompts::askYesNo(const QString &text, const QString &title, Icon icon) {
    return dialogs_.yesNo(text, title, toDialogs(icon));
}

std::optional<QString> DialogPrompts::inputBox(const QString &prompt, const QString &title,
                                               const QString &defaultText) {
    // An empty result from Dialogs passes straight back to the download control.
    return dialogs_.inputBox(prompt, title, defaultText);
}

} // namespace radirivo
