#pragma once

#include <QString>

namespace radirivo {

// The folder every file of the application lives in: the executable's folder,
// or RADIRIVO_HOME when set (tests, packaged installs).
QString programFolder();
// A file of the program folder by its fixed name.
QString programFile(const QString &name);

} // namespace radirivo
