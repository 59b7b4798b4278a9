/*
 * Loads a style-sheet file and applies it to a window only after checking it, and names the
 * program's skin file in the program folder.
 */
#include "platform/Skin.h"

#include "platform/GbkText.h"
#include "platform/ProgramFolder.h"

#include <QStringDecoder>
#include <QWidget>

namespace radirivo {

bool applySkin(QWidget *window, const QString &path, QString *why) {
    QByteArray bytes;
    QString err;
    if (!readFileBytes(path, &bytes, &err)) {
        if (why)
            *why = err;
        return false;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString sheet = utf8.decode(bytes);
    // Brace counting is only a rough shape check: "a{}}{" passes, while a single unclosed rule
    // fails and leaves the window's old style.
    if (utf8.hasError() || bytes.contains('\0') ||
        sheet.count(QLatin1Char('{')) != sheet.count(QLatin1Char('}'))) {
        if (why)
            *why = QStringLiteral("skin file is not a readable style sheet");
        return false;
    }
    window->setStyleSheet(sheet);
    return true;
}

QString skinFilePath() {
    return programFile(QStringLiteral("Web-II.skn"));
}

} // namespace radirivo
