#pragma once

#include <QRect>
#include <QtGlobal>

namespace radirivo {

// Twips per pixel at the usual 96 dots per inch.
constexpr int twipsPerPixel = 15;

// Height of a taskbar along the bottom edge, in twips: the part of the screen
// below the work area. 0 when the work area reaches the bottom.
qint16 TaskbarHeight(const QRect &screenPixels, const QRect &workAreaPixels, int twipsPerPx = twipsPerPixel);

} // namespace radirivo
