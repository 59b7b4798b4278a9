#include "accounts/TaskbarHeight.h"

#include <algorithm>

namespace radirivo {

qint16 TaskbarHeight(const QRect &screenPixels, const QRect &workAreaPixels, int twipsPerPx) {
    if (twipsPerPx <= 0)
        return 0;
    const long screenTwips = long(screenPixels.y() + screenPixels.height()) * twipsPerPx;
    // The work area's bottom edge is exclusive, as the desktop reports it.
    const long workBottom = workAreaPixels.y() + workAreaPixels.height();
    const long twips = (screenTwips / twipsPerPx - workBottom) * twipsPerPx;
    return qint16(std::clamp<long>(twips, -32768, 32767));
}

} // namespace radirivo
