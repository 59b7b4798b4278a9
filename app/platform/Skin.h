#pragma once

#include <QString>

class QWidget;

namespace radirivo {

// Applies the skin file (a Qt style sheet) to a window. A missing, unreadable
// or malformed skin leaves the window as it is and says why; it never stops
// the program.
bool applySkin(QWidget *window, const QString &path, QString *why = nullptr);

// The program's skin: "Web-II.skn" in the program folder.
QString skinFilePath();

} // namespace radirivo
