/*
 * Decides where the program keeps its files and fills that folder from the shipped template.
 * programLayout works only from the executable's folder and the environment. programFolder applies
 * it to the running application; before an application object exists, it uses RADIRIVO_HOME or the
 * current folder. prepareProgramFolder copies each template file that the folder lacks.
 */
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace radirivo {

ProgramLayout programLayout(const QString &executableFolder) {
    ProgramLayout layout;
    // For example, an executable in /usr/bin gives /usr/share/radirivo/template, because cleanPath
    // resolves the "..".
    const QString shipped = QDir::cleanPath(executableFolder + QStringLiteral("/../share/radirivo/template"));
    if (QFileInfo(shipped).isDir())
        layout.templateFolder = shipped;
    const QByteArray home = qgetenv("RADIRIVO_HOME");
    if (!home.isEmpty()) {
        layout.folder = QDir::cleanPath(QString::fromLocal8Bit(home));
    } else if (!layout.templateFolder.isEmpty()) {
        QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        if (!QDir::isAbsolutePath(dataHome)) // as the XDG base directories have it: a relative one is ignored
            dataHome = QDir::homePath() + QStringLiteral("/.local/share");
        layout.folder = QDir::cleanPath(dataHome + QStringLiteral("/radirivo"));
    } else {
        layout.folder = executableFolder;
    }
    return layout;
}

QString programFolder() {
    if (QCoreApplication::instance())
        return programLayout(QCoreApplication::applicationDirPath()).folder;
    // applicationDirPath needs an application object, so here the current folder stands in for the
    // executable's folder.
    const QByteArray home = qgetenv("RADIRIVO_HOME");
    return home.isEmpty() ? QDir::currentPath() : QDir::cleanPath(QString::fromLocal8Bit(home));
}

QString programFile(const QString &name) {
    return programFolder() + QLatin1Char('/') + name;
}

bool prepareProgramFolder(const ProgramLayout &layout, QString *why) {
    // Without a template there is nothing to copy, and the folder is not even created.
    if (layout.templateFolder.isEmpty())
        return true;
    if (!QDir().mkpath(layout.folder)) {
        *why = QStringLiteral("cannot create %1").arg(layout.folder);
        return false;
    }
    const QDir from(layout.templateFolder);
    for (const QString &name : from.entryList(QDir::Files | QDir::Hidden)) {
        const QString target = layout.folder + QLatin1Char('/') + name;
        // exists() follows links and is false for a link that points nowhere, so isSymLink is
        // checked too; otherwise the copy could be written through such a link.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        QFile source(from.filePath(name));
        if (!source.open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("cannot read %1: %2").arg(source.fileName(), source.errorString());
            return false;
        }
        // Written whole or not at all: a half-copied file would count as the user's from then on.
        QSaveFile copy(target);
        // A write shorter than the source counts as failure. An uncommitted QSaveFile is
        // discarded, so the target stays absent and a later start tries again.
        if (!copy.open(QIODevice::WriteOnly) || copy.write(source.readAll()) != source.size() ||
            !copy.commit()) {
            *why = QStringLiteral("cannot write %1: %2").arg(target, copy.errorString());
            return false;
        }
    }
    return true;
}

} // namespace radirivo
