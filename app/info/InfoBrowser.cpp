#include "info/InfoBrowser.h"

#include "info/HomePage.h"
#include "platform/GbkText.h"
#include "platform/HtmlText.h"

#include <QDesktopServices>

namespace radirivo {

InfoBrowser::InfoBrowser(QWidget *parent) : QTextBrowser(parent), openLink(&QDesktopServices::openUrl) {
    setOpenLinks(false);
    QFont font = this->font();
    // The padding counts a Chinese character as two Latin ones, as this font draws them.
    font.setFamilies({QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("Monospace")});
    font.setStyleHint(QFont::TypeWriter);
    document()->setDefaultFont(font);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (IsClickableAddress(url.toString()) && openLink)
            openLink(url);
    });
}

bool InfoBrowser::navigate(const QString &path) {
    QByteArray bytes;
    if (!readFileBytes(path, &bytes, nullptr))
        return false;
    setHtml(DecodeHtmlBytes(bytes));
    page_ = path;
    return true;
}

} // namespace radirivo
