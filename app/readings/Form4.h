#pragma once

#include "platform/Dialogs.h"
#include "platform/Printer.h"

#include <QImage>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace radirivo {

// A box that shows a picture of its own at its top left corner, under its children.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void setPicture(const QImage &picture);
    const QImage &picture() const { return picture_; }
    bool hasPicture() const { return !picture_.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage picture_;
};

// Lengths of the page are kept in twips (1/1440 inch) at the screen's 96 dots an inch.
constexpr int twipsToPixels(int twips) {
    return (twips * 96 + (twips < 0 ? -720 : 720)) / 1440;
}

// The print preview: both chart images one above the other on the page box,
// each with a strip cut off its left side, and the buttons to print or go back.
class Form4 : public QWidget {
    Q_OBJECT
public:
    static constexpr int pageWidthTwips = 13455;
    static constexpr int pageHeightTwips = 11055;
    static constexpr int lowerPictureTopTwips = 5640;
    static constexpr int pictureLeftTwips = -280;

    Form4(Dialogs &dialogs, Printer &printer, QWidget *parent = nullptr);

    // Skin, places, and the two chart images from the program folder. False
    // (with *error) when an image cannot be loaded.
    bool load(QString *error);

    // Button "打印": captures the page box into "print.bmp", makes that its
    // picture and prints it.
    void PrintPage();
    // Prints the box's own picture on the printer; tells when there is none.
    bool PrintPicture(PictureBox *box);

    // Where to save the page as PDF when no printer is installed; empty cancels.
    std::function<QString()> askPdfPath;

    PictureBox *Picture1;
    QLabel *Image1;
    QLabel *Image2;
    QPushButton *Command1;
    QPushButton *Command2;

private:
    bool printOn(Printer &printer, const QImage &picture, int boxTopTwips, QString *error);

    Dialogs &dialogs_;
    Printer &printer_;
};

} // namespace radirivo
