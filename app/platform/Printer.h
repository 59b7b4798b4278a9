#pragma once

#include <QString>
#include <memory>

class QPainter;

namespace radirivo {

// Where a printed page goes. One document of one page: begin() opens it on the
// painter, whose origin is then the corner of the printable area, and end()
// finishes it so that the page is sent.
class Printer {
public:
    virtual ~Printer() = default;
    // False when the system has no printer to print on.
    virtual bool available() const = 0;
    virtual bool begin(QPainter &painter, QString *error) = 0;
    virtual bool end(QPainter &painter, QString *error) = 0;
};

// The system's default printer, with its orientation and paper as they are.
std::unique_ptr<Printer> defaultPrinter();
// A PDF file at path, A4 portrait, in place of paper.
std::unique_ptr<Printer> pdfFilePrinter(const QString &path);

} // namespace radirivo
