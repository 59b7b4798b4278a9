// The generated page: the link tail by display width, the exact bytes of the
// file, escaping, and when no file is written.
#include "info/HomePage.h"
#include "info/InfoDatabase.h"

#include "InfoHome.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

// Checks how article rows become the GBK home page. FormatTitleLink cuts a title to a display
// width of 50, where a Chinese character counts two, and pads what is left with &nbsp;.
// BuildHomePage reads a category's newest rows from InfoDatabase and writes the file.
// HomePageLines escapes every value and gives an href only to web and mail addresses, and
// HomePageBytes keeps one CR LF line per article. With no rows or no database, the old file stays
// as it was.
const QString kThirtyChinese = QStringLiteral("糖尿病患者饮食控制的十个要点以及日常生活中需要注意的各种细节");
const QString kFiftyAscii = QStringLiteral("Ten simple habits for steady blood glucose levels!");
const QString kTenChinese = QStringLiteral("饭后散步多久最合适呢");
const QString kNbsp = QStringLiteral("&nbsp;");

// The padding is 50 minus the width of the shown part, so every link fills the same width before
// the time column. Ten Chinese characters are 20 wide and get 30 &nbsp;. For 49 a's plus 中, the 中
// would reach 51, so it is dropped and one pad fills the column. In every case the Title attribute
// keeps the whole title.
TEST(HomePage, FormatTitleLinkCutsAndPadsByDisplayWidth) {
    struct Case {
        const char *what;
        QString title;
        QString shown;
        int padding;
    };
    const Case cases[] = {
        {"30 Chinese characters, width 60: the first 25, no padding", kThirtyChinese, kThirtyChinese.left(25),
         0},
        {"exactly 50 ASCII characters: whole, no padding", kFiftyAscii, kFiftyAscii, 0},
        {"10 Chinese characters: whole, 30 paddings", kTenChinese, kTenChinese, 30},
        {"51 ASCII characters: the first 50", kFiftyAscii + QStringLiteral("x"), kFiftyAscii, 0},
        {"a Chinese character that would cross the width is left out",
         QStringLiteral("a").repeated(49) + QStringLiteral("中文"), QStringLiteral("a").repeated(49), 1},
        {"empty", QString(), QString(), 50},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FormatTitleLink(c.title, 50), QStringLiteral("' target='_blank' Title='") + c.title +
                                                    QStringLiteral("'>") + c.shown + QStringLiteral("</a>") +
                                                    kNbsp.repeated(c.padding))
            << c.what;
    }
    // The middle dot counts two like a Chinese character, so "a中·" gives 1 + 2 + 2 = 5.
    EXPECT_EQ(DisplayWidth(kThirtyChinese), 60);
    EXPECT_EQ(DisplayWidth(QStringLiteral("a中·")), 5);
}

TEST(HomePage, WritesThePageByteForByte) {
    InfoHome home;
    InfoDatabase db;
    ASSERT_EQ(
        db
            .addArticles({
                {kTenChinese, QStringLiteral("http://c.cn/walk"), QStringLiteral("c"), QStringLiteral("饮食"),
                 QStringLiteral("n"), QStringLiteral("2008-1-1 10:00:00"), QStringLiteral("demo")},
                {kThirtyChinese, QStringLiteral("http://a.cn/1"), QStringLiteral("c"), QStringLiteral("饮食"),
                 QStringLiteral("n"), QStringLiteral("2008-1-3 9:00:00"), QStringLiteral("张三")},
                {kFiftyAscii, QStringLiteral("https://b.com/x?a=1&b=2"), QStringLiteral("c"),
                 QStringLiteral("饮食"), QStringLiteral("n"), QStringLiteral("2008-01-02 10:00:00"),
                 QStringLiteral("user1")},
            })
            ->stored,
        3);
    const QString page = home.file(homePageFileName());
    ASSERT_EQ(BuildHomePage(db, QStringLiteral("饮食"), std::nullopt, page), HomePageResult::Written);

    // After the header comes one line per row. Each link is followed by four &nbsp;, the time, two
    // &nbsp; and the author after "by", and each line ends with CR LF.
    const QString expected =
        QStringLiteral("<div align='center'><font size='5'>【饮食】 -- 最新资讯</font></div><br><br>\r\n") +
        QStringLiteral("·&nbsp;<a href='http://a.cn/1' target='_blank' Title='") + kThirtyChinese +
        QStringLiteral("'>糖尿病患者饮食控制的十个要点以及日常生活中需要注意</a>"
                       "&nbsp;&nbsp;&nbsp;&nbsp;2008-01-03 09:00:00&nbsp;&nbsp;  by 张三<br><br>\r\n") +
        QStringLiteral("·&nbsp;<a href='https://b.com/x?a=1&amp;b=2' target='_blank' Title='") + kFiftyAscii +
        QStringLiteral("'>") + kFiftyAscii +
        QStringLiteral("</a>&nbsp;&nbsp;&nbsp;&nbsp;2008-01-02 10:00:00&nbsp;&nbsp;  by user1<br><br>\r\n") +
        QStringLiteral("·&nbsp;<a href='http://c.cn/walk' target='_blank' Title='饭后散步多久最合适呢'>"
                       "饭后散步多久最合适呢</a>") +
        kNbsp.repeated(30) +
        QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;2008-01-01 10:00:00&nbsp;&nbsp;  by demo<br><br>\r\n");
    // The file is compared with the GBK encoding of the expected text, not with its UTF-8 form.
    EXPECT_EQ(home.read(homePageFileName()), gbk(expected));
    // The middle dot is GBK's A1 A4, the first byte of every article line.
    EXPECT_TRUE(home.read(homePageFileName()).contains("\r\n\xA1\xA4&nbsp;<a href='http://a.cn/1'"));
}

// The hostile title is 16 characters wide before escaping, so it gets 50 − 16 = 34 pads: width is
// counted on the raw text, while the page shows the escaped text. A javascript: address gets no
// href at all. MailTo: still links even though its letters are mixed case.
TEST(HomePage, EscapesValuesAndLinksOnlyWebAndMailAddresses) {
    const InfoArticle hostile{QStringLiteral("<b>'x'</b> & \"y\""),
                              QStringLiteral("javascript:alert('x')"),
                              {},
                              QStringLiteral("饮食"),
                              {},
                              QStringLiteral("2008-01-01 00:00:00"),
                              QStringLiteral("<i>me</i>")};
    const InfoArticle mail{QStringLiteral("信"), QStringLiteral("MailTo:a@b.cn"), {}, {}, {}, {},
                           QStringLiteral("u")};
    const QStringList lines = HomePageLines(QStringLiteral("<饮食>"), {hostile, mail});
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral("【&lt;饮食&gt;】")));
    const QString escapedTitle = QStringLiteral("&lt;b&gt;&#39;x&#39;&lt;/b&gt; &amp; &quot;y&quot;");
    EXPECT_EQ(lines.at(1), QStringLiteral("·&nbsp;<a target='_blank' Title='") + escapedTitle +
                               QStringLiteral("'>") + escapedTitle + QStringLiteral("</a>") +
                               kNbsp.repeated(50 - 16) +
                               QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;2008-01-01 00:00:00&nbsp;&nbsp;  by "
                                              "&lt;i&gt;me&lt;/i&gt;<br><br>"));
    EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("·&nbsp;<a href='MailTo:a@b.cn' target='_blank'")));
    // A leading space and an upper-case HTTPS still count as clickable. An address with no scheme,
    // other schemes and the empty string are refused.
    for (const QString &address :
         {QStringLiteral("http://x.cn"), QStringLiteral(" HTTPS://x.cn"), QStringLiteral("mailto:a@b")})
        EXPECT_TRUE(IsClickableAddress(address)) << address.toStdString();
    for (const QString &address : {QStringLiteral("javascript:x"), QStringLiteral("file:///etc/passwd"),
                                   QStringLiteral("www.x.cn"), QStringLiteral("data:text/html,x"), QString()})
        EXPECT_FALSE(IsClickableAddress(address)) << address.toStdString();
}

// The CR LF inside the title becomes &#13;&#10;, so the bytes hold only two line ends, the
// header's and the article's. The emoji, which the test name says GBK lacks, is written as
// &#128512;.
TEST(HomePage, KeepsOneLinePerArticleAndCharactersGbkLacks) {
    const QString title = QStringLiteral("a\r\nb 😀");
    const QByteArray bytes =
        HomePageBytes(HomePageLines(QStringLiteral("饮食"), {{title, {}, {}, {}, {}, {}, {}}}));
    EXPECT_EQ(bytes.count("\r\n"), 2);
    EXPECT_TRUE(bytes.contains("Title='a&#13;&#10;b &#128512;'")) << bytes.toStdString();
}

// An older page is written first so the test can see that no failed build overwrites it.
TEST(HomePage, WritesNothingWithoutArticlesOrDatabase) {
    InfoHome home;
    home.write(homePageFileName(), "previous page");
    InfoDatabase db;
    ASSERT_TRUE(db.addArticles({article(QStringLiteral("theirs"), QStringLiteral("运动"),
                                        QStringLiteral("2008-1-1"), QStringLiteral("you"))}));
    const QString page = home.file(homePageFileName());
    // There are no 饮食 rows at all, and with user "me" there are no 运动 rows of that account, so
    // both builds give NoArticles.
    EXPECT_EQ(BuildHomePage(db, QStringLiteral("饮食"), std::nullopt, page), HomePageResult::NoArticles);
    EXPECT_EQ(BuildHomePage(db, QStringLiteral("运动"), QStringLiteral("me"), page),
              HomePageResult::NoArticles);
    // Removing the file after the InfoDatabase object was made still turns the next build into
    // DatabaseFailed.
    QFile::remove(home.databasePath());
    EXPECT_EQ(BuildHomePage(db, QStringLiteral("运动"), std::nullopt, page), HomePageResult::DatabaseFailed);
    EXPECT_EQ(home.read(homePageFileName()), "previous page");
}

} // namespace
