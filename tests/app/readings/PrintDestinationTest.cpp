/*
 * Checks where PrintDestination sends a page and which message boxes each outcome leaves. An
 * available printer is used directly; otherwise the user is asked about a PDF, gives a path, and
 * the page is drawn on a printer made for that path. Each table row scripts the printer's
 * availability, the yes/no answer, the chosen path and whether drawing fails. It then compares the
 * result, the printers drawn on and the boxes shown.
 */
#include "readings/PrintDestination.h"
#include "support/ScriptedDialogs.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace radirivo;

namespace {

// A printer known by its name; the page is drawn by the test's callback.
class NamedPrinter : public Printer {
public:
    // Printers are told apart only by name. The PDF printer built below is named "pdf " plus its
    // path, so the draw callback can record which printer it got.
    NamedPrinter(QString printerName, bool available) : name(std::move(printerName)), available_(available) {}
    bool available() const override { return available_; }
    bool begin(QPainter &, QString *) override { return false; }
    bool end(QPainter &, QString *) override { return false; }
    const QString name;

private:
    bool available_;
};

TEST(PrintDestination, PrinterOrOfferedPdfAndEveryOutcomeButAPlainPrintIsTold) {
    struct Case {
        const char *what;
        bool printerInstalled;
        std::optional<bool> agreeToPdf; // the answer to the question, when one is asked
        QString pdfPath;
        QString drawFailure; // empty: drawing the page works
        bool printed;
        QStringList drawnOn;
        QStringList said;
    } cases[] = {
        {"printed", true, {}, {}, {}, true, {"printer"}, {}},
        {"printer fails", true, {}, {}, "卡纸", false, {"printer"}, {"打印失败：卡纸"}},
        {"no printer, PDF declined", false, false, "/tmp/p.pdf", {}, false, {}, {"question"}},
        {"no printer, no path chosen", false, true, {}, {}, false, {}, {"question"}},
        {"no printer, saved as PDF",
         false,
         true,
         "/tmp/p.pdf",
         {},
         true,
         {"pdf /tmp/p.pdf"},
         {"question", "打印页已保存为PDF文件：/tmp/p.pdf"}},
        {"no printer, PDF cannot be written",
         false,
         true,
         "/tmp/p.pdf",
         "权限不够",
         false,
         {"pdf /tmp/p.pdf"},
         {"question", "打印页没有保存：权限不够"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        test::ScriptedDialogs dialogs;
        // An answer is queued only when a question is expected; the cases with a printer queue
        // none.
        if (c.agreeToPdf)
            dialogs.answer(*c.agreeToPdf);
        NamedPrinter printer("printer", c.printerInstalled);
        PrintDestination destination(dialogs, printer);
        destination.askPdfPath = [&] { return c.pdfPath; };
        // Stands in for opening a PDF file: the printer it returns records the path in its name.
        destination.pdfPrinter = [](const QString &path) {
            return std::make_unique<NamedPrinter>("pdf " + path, true);
        };
        QStringList drawnOn;
        const bool printed = destination.print([&](Printer &on, QString *why) {
            // The cast holds because the real printer and every PDF printer this test builds are
            // NamedPrinter.
            drawnOn << static_cast<NamedPrinter &>(on).name;
            *why = c.drawFailure;
            return c.drawFailure.isEmpty();
        });
        EXPECT_EQ(printed, c.printed);
        EXPECT_EQ(drawnOn, c.drawnOn);
        QStringList said;
        for (const auto &box : dialogs.boxes)
            said << (box.kind == "question" ? QStringLiteral("question") : box.text);
        EXPECT_EQ(said, c.said);
    }
}

} // namespace
