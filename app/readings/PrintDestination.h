#pragma once

#include "platform/Dialogs.h"
#include "platform/Printer.h"

#include <functional>

namespace radirivo {

// Where the preview's page goes: the printer, or, when the system has none and
// the user agrees, a PDF file the user names. Silence would read as a printed
// page, so every outcome but a plain print is told.
class PrintDestination {
public:
    using DrawPage = std::function<bool(Printer &printer, QString *error)>;

    PrintDestination(Dialogs &dialogs, Printer &printer) : dialogs_(dialogs), printer_(printer) {}

    // Where to save the page when there is no printer; empty cancels.
    std::function<QString()> askPdfPath;
    // The printer that writes a PDF file at a path.
    std::function<std::unique_ptr<Printer>(const QString &path)> pdfPrinter;

    // True when the page was printed or saved.
    bool print(const DrawPage &drawPage);

private:
    Dialogs &dialogs_;
    Printer &printer_;
};

} // namespace radirivo
