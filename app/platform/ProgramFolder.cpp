#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>

namespace radirivo {

QString programFolder() {
    const QByteArray home = qgetenv("RADIRIVO_HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(QString::fromLocal8Bit(home));
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

QString programFile(const QString &name) {
    return programFolder() + QLatin1Char('/') + name;
}

} // namespace radirivo
