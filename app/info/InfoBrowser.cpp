#include "info/InfoBrowser.h"

#include "info/HomePage.h"
#include "platform/GbkText.h"
#include "platform/HtmlText.h"

#include <QDesktopServices>

namespace radirivo {

InfoBrowser::InfoBrowser(QWidget *parent) : QTextBrowser(parent), openLink(&QDesktopServices::openUrl) {
    setOpenLinks(false);
    // The padding counts a Chinese character as two Latin ones, as this font
    // draws them. A style sheet of its own, so the window's skin cannot replace it.
    setStyleSheet(QStringLiteral("font-family: \"WenQuanYi Zen Hei Mono\", monospace;"));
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
