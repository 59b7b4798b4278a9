#pragma once

#include <QString>

namespace radirivo {

// Hands a web or "mailto:" address to the desktop, which opens it with the
// user's own browser or mail program. Nothing is reported when none is set up.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void openAddress(const QString &address) = 0;
};

// The desktop's default handlers.
UrlOpener &desktopUrlOpener();

} // namespace radirivo
