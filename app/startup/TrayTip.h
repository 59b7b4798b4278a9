#pragma once

#include <QString>

namespace radirivo {

// The tip of the tray icon for a user.
QString trayTipFor(const QString &currentUser);

} // namespace radirivo
