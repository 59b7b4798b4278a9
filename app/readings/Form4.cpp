#include "readings/Form4.h"

#include "platform/ProgramFolder.h"
#include "platform/Skin.h"
#include "readings/PrintDestination.h"
#include "readings/ReadingStore.h"
#include "readings/mdlSavePIC.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>

namespace radirivo {

void PictureBox::setPicture(const QImage &picture) {
    picture_ = picture;
    update();
}

void PictureBox::paintEvent(QPaintEvent *event) {
    QPainter p(this);
    p.fillRect(event->rect(), Qt::white);
    if (!picture_.isNull())
        p.drawImage(0, 0, picture_);
}

Form4::Form4(Dialogs &dialogs, Printer &printer, QWidget *parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs), printer_(printer) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral(" 打印预览")); // print preview
    setAttribute(Qt::WA_DeleteOnClose);

    Picture1 = new PictureBox(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->resize(twipsToPixels(pageWidthTwips), twipsToPixels(pageHeightTwips));
    Picture1->setAutoFillBackground(true);

    Image1 = new QLabel(Picture1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image2 = new QLabel(Picture1);
    Image2->setObjectName(QStringLiteral("Image2"));

    // The buttons lie over the page box, so the print action hides them while it captures the page.
    Command1 = new QPushButton(QStringLiteral("打印"), Picture1); // print
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setAccessibleName(Command1->text());
    Command2 = new QPushButton(QStringLiteral("返回"), Picture1); // back
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setAccessibleName(Command2->text());
    const int w = Picture1->width();
    Command2->setGeometry(w - 90, 8, 80, 30);
    Command1->setGeometry(w - 176, 8, 80, 30);

    connect(Command1, &QPushButton::clicked, this, &Form4::PrintPage);
    connect(Command2, &QPushButton::clicked, this, &QWidget::close);

    setFixedSize(Picture1->size());
    askPdfPath = [this] {
        // "save the page as PDF"
        return QFileDialog::getSaveFileName(this, QStringLiteral("保存为PDF文件"),
                                            programFile(QStringLiteral("print.pdf")),
                                            QStringLiteral("PDF (*.pdf)"));
    };
}

bool Form4::load(QString *error) {
    applySkin(this, skinFilePath());
    Picture1->move(0, 0);
    const int left = twipsToPixels(pictureLeftTwips);
    // A series too short to chart has never had a picture written; the other
    // chart still prints, with that part of the page left blank. Only when
    // there is nothing at all, or a picture is unreadable, does the preview fail.
    const QString upperPath = programFile(chartImageName(SeriesKind::Fasting));
    const QString lowerPath = programFile(chartImageName(SeriesKind::PostMeal));
    const bool upperMissing = !QFileInfo::exists(upperPath);
    const bool lowerMissing = !QFileInfo::exists(lowerPath);
    QImage upper, lower;
    if (!upperMissing || lowerMissing) {
        upper = loadPicture(upperPath, error);
        if (upper.isNull())
            return false;
    }
    if (!lowerMissing) {
        lower = loadPicture(lowerPath, error);
        if (lower.isNull())
            return false;
    }
    Image1->setPixmap(QPixmap::fromImage(upper));
    Image1->setGeometry(left, 0, upper.width(), upper.height());
    Image2->setPixmap(QPixmap::fromImage(lower));
    Image2->setGeometry(left, twipsToPixels(lowerPictureTopTwips), lower.width(), lower.height());
    Command1->raise();
    Command2->raise();
    return true;
}

void Form4::PrintPage() {
    Command1->hide();
    Command2->hide();
    QCoreApplication::processEvents();
    const QString pagePath = programFile(QStringLiteral("print.bmp"));
    // A capture that fails leaves the box as it was; printing then tells.
    SavePanelAsBmp(Picture1, pagePath);
    QCoreApplication::processEvents();
    const QImage page = loadPicture(pagePath, nullptr);
    if (!page.isNull())
        Picture1->setPicture(page);
    QCoreApplication::processEvents();
    PrintPicture(Picture1);
    Command1->show();
    Command2->show();
}

bool Form4::PrintPicture(PictureBox *box) {
    if (!box->hasPicture()) {
        // "<box> has no picture to print!"
        dialogs_.message(box->objectName() + QStringLiteral("中没有图片可打印！"));
        return false;
    }
    const int boxTopTwips = box->y() * 15;
    PrintDestination destination(dialogs_, printer_);
    destination.askPdfPath = askPdfPath;
    destination.pdfPrinter = pdfFilePrinter;
    return destination.print(
        [&](Printer &printer, QString *why) { return printOn(printer, box->picture(), boxTopTwips, why); });
}

bool Form4::printOn(Printer &printer, const QImage &picture, int boxTopTwips, QString *error) {
    QPainter painter;
    if (!printer.begin(painter, error))
        return false;
    const QPaintDevice *device = painter.device();
    const double dpiX = device->logicalDpiX(), dpiY = device->logicalDpiY();
    // The picture at its own size, 200 twips in and 1000 twips below the box's top.
    const QPoint at(qRound(200 * dpiX / 1440), qRound((boxTopTwips + 1000) * dpiY / 1440));
    QSizeF size(picture.width() * dpiX / 96, picture.height() * dpiY / 96);
    // A page wider or taller than the paper is shrunk to fit rather than cut off.
    const QSizeF room(device->width() - at.x(), device->height() - at.y());
    if (size.width() > room.width() || size.height() > room.height())
        size = size.scaled(room, Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(at, size), picture);
    return printer.end(painter, error);
}

} // namespace radirivo
