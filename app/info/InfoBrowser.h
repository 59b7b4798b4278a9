#pragma once

#include <QTextBrowser>
#include <QUrl>
#include <functional>

namespace radirivo {

// The page browser of the information views (WebBrowser1): it shows the
// feed's local pages in a fixed-width Chinese font, in which one Chinese
// character is as wide as two Latin ones, so the padded titles line up with
// their dates. A link opens in the user's own web browser.
class InfoBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit InfoBrowser(QWidget *parent = nullptr);

    // Shows a page file, read by the charset it declares, else as UTF-8, else
    // as GBK. False, and the page on screen kept, when it cannot be read.
    bool navigate(const QString &path);
    QString currentPage() const { return page_; }

    // Opens a web or mail address outside the program; tests replace it.
    std::function<void(const QUrl &)> openLink;

private:
    QString page_;
};

} // namespace radirivo
