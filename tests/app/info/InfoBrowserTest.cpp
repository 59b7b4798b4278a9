// The page browser: the generated GBK page shown with its links and hover
// titles, pages kept when a file is missing, and which links leave the program.
#include "info/InfoBrowser.h"
#include "info/HomePage.h"

#include "support/TempHome.h"

#include <QFontMetricsF>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

// Checks InfoBrowser against pages made by HomePageBytes. navigate shows the GBK file, with the
// cut link text, the link's address as its anchor and the full title as its tooltip. A failed
// navigate keeps both the shown page and currentPage. The tests also check that, under a
// proportional style sheet, the padding and Chinese characters keep the width ratio that
// FormatTitleLink counts on. Finally, anchorClicked passes only http, https and mailto URLs to
// openLink.
TEST(InfoBrowser, ShowsTheGeneratedPageWithLinksAndHoverTitles) {
    TempHome home;
    const QString title =
        QStringLiteral("认识食物的血糖生成指数，以及如何在日常饮食中选择低指数的主食和水果");
    home.write(homePageFileName(),
               HomePageBytes(HomePageLines(QStringLiteral("饮食"), {{title,
                                                                     QStringLiteral("http://example.cn/gi"),
                                                                     {},
                                                                     QStringLiteral("饮食"),
                                                                     {},
                                                                     QStringLiteral("2008-01-01 10:00:00"),
                                                                     QStringLiteral("张三")}})));
    InfoBrowser browser;
    ASSERT_TRUE(browser.navigate(home.file(homePageFileName())));
    const QString text = browser.toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("【饮食】 -- 最新资讯"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("2008-01-01 10:00:00"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("by 张三"))) << text.toStdString();

    // The title's first 25 characters are the 50-wide cut that the page shows as link text.
    const QTextCursor link = browser.document()->find(title.left(25));
    ASSERT_FALSE(link.isNull());
    EXPECT_FALSE(text.contains(title)); // shown cut
    EXPECT_EQ(link.charFormat().anchorHref(), QStringLiteral("http://example.cn/gi"));
    // The Title attribute of the anchor comes back as the tooltip, uncut.
    EXPECT_EQ(link.charFormat().toolTip(), title);

    // A missing page leaves the one on screen.
    EXPECT_FALSE(browser.navigate(home.file(QStringLiteral("nothing.html"))));
    EXPECT_EQ(browser.toPlainText(), text);
    EXPECT_EQ(browser.currentPage(), home.file(homePageFileName()));
}

TEST(InfoBrowser, DrawsAChineseCharacterAsWideAsTwoLatinOnesUnderTheSkin) {
    // The skin names a proportional font for every widget.
    QWidget window;
    window.setStyleSheet(QStringLiteral("QWidget { font-family: \"WenQuanYi Zen Hei\"; font-size: 14px; }"));
    auto *browser = new InfoBrowser(&window);
    // Showing the window polishes it, which applies the style sheet to the browser before its font
    // is read.
    window.show();
    browser->setHtml(QStringLiteral("x"));
    const QFontMetricsF metrics(browser->document()->defaultFont());
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("饮食运动")),
                     metrics.horizontalAdvance(QStringLiteral("abcdefgh")));
    // The &nbsp; padding is U+00A0. It must be as wide as one Latin letter, and a Chinese
    // character as wide as two, for padded links to line up.
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QString(QChar(0xA0))), // the padding
                     metrics.horizontalAdvance(QStringLiteral("a")));
}

TEST(InfoBrowser, OpensOnlyWebAndMailLinksOutside) {
    InfoBrowser browser;
    QList<QUrl> opened;
    browser.openLink = [&](const QUrl &url) { opened.append(url); };
    // The javascript:, file: and relative addresses are dropped. The three that pass keep the
    // order in which they were clicked.
    for (const char *address : {"http://example.cn/a", "https://example.cn/b", "mailto:a@b.cn",
                                "javascript:alert(1)", "file:///etc/passwd", "homepage.html"})
        emit browser.anchorClicked(QUrl(QString::fromLatin1(address)));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("http://example.cn/a")),
                                   QUrl(QStringLiteral("https://example.cn/b")),
                                   QUrl(QStringLiteral("mailto:a@b.cn"))}));
}

} // namespace
