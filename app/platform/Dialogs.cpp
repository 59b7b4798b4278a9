/*
 * Supplies the default box title and the error box, which only fills in icon and title before
 * calling message().
 */
#include "platform/Dialogs.h"

namespace radirivo {

QString applicationTitle() {
    return QStringLiteral("血糖监测平台");
}

void Dialogs::error(const QString &text, const QString &title) {
    // "错误提示": error notice
    message(text, title.isEmpty() ? QStringLiteral("错误提示") : title, Icon::Error);
}

} // namespace radirivo
