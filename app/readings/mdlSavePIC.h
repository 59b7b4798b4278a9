#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace radirivo {

// The panel's picture as it looks, drawn off screen: a covered, minimised or
// hidden window gives the same picture as one in plain view.
QImage CapturePanel(QWidget *panel);

// Writes the picture as a BMP file, replacing the old file atomically.
bool saveBmp(const QImage &picture, const QString &path, QString *error);

// CapturePanel, then saveBmp; pending events are processed around it as the
// window would between the steps.
bool SavePanelAsBmp(QWidget *panel, const QString &path, QString *error = nullptr);

// Reads a picture file; on failure *error says which file and why.
QImage loadPicture(const QString &path, QString *error);

} // namespace radirivo
