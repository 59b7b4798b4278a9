#include "platform/UrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace radirivo {

namespace {

class DesktopUrlOpener : public UrlOpener {
public:
    void openAddress(const QString &address) override {
        // Tolerant: the address may hold Chinese text and "%0a" as typed.
        QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
    }
};

} // namespace

UrlOpener &desktopUrlOpener() {
    static DesktopUrlOpener opener;
    return opener;
}

} // namespace radirivo
