// What the Qt targets share: an application object, a private folder for files.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string_view>

namespace radirivo::fuzz {

// The fuzz binary has no main of its own; the replay binary's main makes one.
inline void ensureQtApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives as long as the process
}

// A folder of this process's own for the files a target writes, in memory where
// the system has /dev/shm, so that a write's flush costs little.
inline const QString &scratchFolder() {
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        auto shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/radirivo-fuzz-XXXXXX"));
        return shm->isValid() ? std::move(shm) : std::make_unique<QTemporaryDir>();
    }();
    static const QString path = dir->path();
    return path;
}

inline QByteArray bytes(std::string_view s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace radirivo::fuzz
