/*
 * Two implementations of the Printer interface, handed out by the two factory functions at the
 * end: one draws on the system's default printer, the other builds a one-page A4 PDF in memory and
 * writes it to a file. Each object holds its device only between begin() and end(), so a caller
 * pairs the two calls on the same painter. end() releases the device whether or not the page
 * succeeded, so the next begin() starts with a new one.
 */
#include "platform/Printer.h"

#include "platform/GbkText.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

namespace radirivo {

namespace {

class SystemPrinter : public Printer {
public:
    bool available() const override { return !QPrinterInfo::defaultPrinter().isNull(); }

    bool begin(QPainter &painter, QString *error) override {
        // The default printer is looked up again here instead of relying on an earlier
        // available(), so a printer that is missing at this moment is reported as the error.
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) {
            if (error)
                *error = QStringLiteral("没有安装打印机"); // no printer installed
            return false;
        }
        printer_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        if (!painter.begin(printer_.get())) {
            if (error)
                *error =
                    QStringLiteral("无法打开打印机“%1”").arg(info.printerName()); // cannot open the printer
            return false;
        }
        return true;
    }

    bool end(QPainter &painter, QString *error) override {
        // A page counts as printed only when the painter finishes and the printer has not entered
        // its error state.
        const bool ok = painter.end() && printer_->printerState() != QPrinter::Error;
        if (!ok && error)
            *error = QStringLiteral("打印机出错，页面没有打印"); // printer error, the page was not printed
        printer_.reset();
        return ok;
    }

private:
    std::unique_ptr<QPrinter> printer_;
};

class PdfFilePrinter : public Printer {
public:
    explicit PdfFilePrinter(QString path) : path_(std::move(path)) {}

    bool available() const override { return true; }

    bool begin(QPainter &painter, QString *error) override {
        // The page is made in memory and the file replaced only once it is
        // whole, so a failure never leaves a PDF cut short in place of the old one.
        buffer_.setData(QByteArray());
        buffer_.open(QIODevice::WriteOnly);
        writer_ = std::make_unique<QPdfWriter>(&buffer_);
        // At 300 dots per inch, the painter's units are printer dots, not screen pixels.
        writer_->setResolution(300);
        writer_->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                           QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
        if (!painter.begin(writer_.get())) {
            if (error)
                *error = QStringLiteral("无法写入文件“%1”")
                             .arg(QFileInfo(path_).fileName()); // cannot write the file
            writer_.reset();
            return false;
        }
        return true;
    }

    bool end(QPainter &painter, QString *error) override {
        bool ok = painter.end();
        // The writer is destroyed before the buffer is closed, because it writes its output into
        // that buffer.
        writer_.reset();
        buffer_.close();
        QString why;
        // An empty buffer counts as a failure, so no empty file is written. The reason from
        // writeFileAtomically, if there is one, is added after a full-width colon.
        ok = ok && !buffer_.data().isEmpty() && writeFileAtomically(path_, buffer_.data(), &why);
        if (!ok && error)
            *error = QStringLiteral("无法写入文件“%1”").arg(QFileInfo(path_).fileName()) +
                     (why.isEmpty() ? QString() : QStringLiteral("：") + why);
        // The buffer is emptied so the page's bytes are not kept until the next begin().
        buffer_.setData(QByteArray());
        return ok;
    }

private:
    QString path_;
    QBuffer buffer_;
    std::unique_ptr<QPdfWriter> writer_;
};

} // namespace

std::unique_ptr<Printer> defaultPrinter() {
    return std::make_unique<SystemPrinter>();
}
std::unique_ptr<Printer> pdfFilePrinter(const QString &path) {
    return std::make_unique<PdfFilePrinter>(path);
}

} // namespace radirivo
