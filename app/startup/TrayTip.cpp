#include "startup/TrayTip.h"

namespace radirivo {

// "血糖监测平台 -- ": blood-glucose monitoring platform
QString trayTipFor(const QString &currentUser) {
    return QStringLiteral("血糖监测平台 -- ") + currentUser;
}

} // namespace radirivo
