/*
 * Captures a widget into an image, writes it as a BMP file, and reads picture files back; each
 * failure gives a message that names the file. Saving encodes the whole BMP in memory first and
 * only then passes the bytes to writeFileAtomically. An encoding failure therefore returns before
 * anything is written.
 */
#include "readings/mdlSavePIC.h"

#include "platform/GbkText.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QWidget>

namespace radirivo {

QImage CapturePanel(QWidget *panel) {
    panel->ensurePolished();
    QImage picture(panel->size(), QImage::Format_RGB32);
    // The white fill gives any area the widget does not paint a white background instead of
    // undefined pixels.
    picture.fill(Qt::white);
    panel->render(&picture);
    return picture;
}

bool saveBmp(const QImage &picture, const QString &path, QString *error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (picture.isNull() || !picture.save(&buffer, "BMP")) {
        if (error)
            *error =
                QStringLiteral("无法生成图片“%1”").arg(QFileInfo(path).fileName()); // cannot make the picture
        return false;
    }
    return writeFileAtomically(path, bytes, error);
}

bool SavePanelAsBmp(QWidget *panel, const QString &path, QString *error) {
    const QImage picture = CapturePanel(panel);
    QCoreApplication::processEvents();
    const bool ok = saveBmp(picture, path, error);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return ok;
}

QImage loadPicture(const QString &path, QString *error) {
    QImageReader reader(path);
    QImage picture = reader.read();
    if (picture.isNull() && error) {
        // The reader's own error text is used only when the file exists. A missing file gets its
        // own fixed message instead.
        const QString why = QFileInfo::exists(path) ? reader.errorString() : QStringLiteral("文件不存在");
        // "cannot load the picture <name>: <why>"
        *error = QStringLiteral("无法载入图片“%1”：%2").arg(QFileInfo(path).fileName(), why);
    }
    return picture;
}

} // namespace radirivo
