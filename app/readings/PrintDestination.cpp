#include "readings/PrintDestination.h"

namespace radirivo {

bool PrintDestination::print(const DrawPage &drawPage) {
    QString why;
    if (printer_.available()) {
        if (drawPage(printer_, &why))
            return true;
        dialogs_.message(QStringLiteral("打印失败：") + why); // printing failed
        return false;
    }
    // "No printer found: save the page as a PDF file?"
    if (!dialogs_.question(QStringLiteral("没有找到可用的打印机，是否将打印页保存为PDF文件？")))
        return false;
    const QString path = askPdfPath ? askPdfPath() : QString();
    if (path.isEmpty() || !pdfPrinter)
        return false;
    const auto pdf = pdfPrinter(path);
    if (!drawPage(*pdf, &why)) {
        dialogs_.message(QStringLiteral("打印页没有保存：") + why); // the page was not saved
        return false;
    }
    dialogs_.message(QStringLiteral("打印页已保存为PDF文件：") + path); // page saved as PDF
    return true;
}

} // namespace radirivo
