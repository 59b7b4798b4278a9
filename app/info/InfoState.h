#pragma once

#include <QString>

namespace radirivo {

// The feed's program-wide texts: the category in effect, set by the main
// window's buttons and by the submission window, and the address and title
// the submission window shows again when it reopens.
struct InfoState {
    QString InfoCategory;
    QString LastInfoUrl;
    QString LastInfoTitle;
};

InfoState &infoState();

} // namespace radirivo
