#include "startup/Form3.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace radirivo {

Form3::Form3(QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Form3"));
    // 3600 x 1860 twips
    setFixedSize(240, 124);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *strip = new QLabel(QStringLiteral("提示"), this); // notice
    strip->setFixedHeight(25);
    strip->setStyleSheet(QStringLiteral("background: rgb(107,10,254); color: white; padding-left: 6px;"));
    layout->addWidget(strip);
    // "The program is already running: click its icon at the bottom right to open it."
    auto *hint = new QLabel(
        QStringLiteral("血糖监测平台已经在运行。\n请点击屏幕右下角通知区域中的图标打开它。"), this);
    hint->setObjectName(QStringLiteral("Picture1"));
    hint->setWordWrap(true);
    hint->setMargin(8);
    hint->setStyleSheet(QStringLiteral("background: white; color: #1d2b36;"));
    layout->addWidget(hint, 1);
    placeAtCorner();
}

void Form3::placeAtCorner() {
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect work = screen->availableGeometry();
        move(work.right() - width() + 1, work.bottom() - height() + 1);
    }
}

} // namespace radirivo
