#pragma once

#include "platform/Printer.h"

#include <QImage>
#include <QList>
#include <QPainter>

namespace radirivo::test {

// A printer whose paper is an image at the screen's resolution, large enough
// that nothing is scaled. Every finished page is kept.
class ImagePrinter : public Printer {
public:
    bool available() const override { return true; }
    bool begin(QPainter &painter, QString *) override {
        page = QImage(1300, 1400, QImage::Format_RGB32);
        page.fill(Qt::white);
        return painter.begin(&page);
    }
    bool end(QPainter &painter, QString *) override {
        painter.end();
        pages.append(page);
        return true;
    }
    QImage page;
    QList<QImage> pages;
};

} // namespace radirivo::test
