// Reading the information reply: markers, article lines and fields.
#include "info/InfoReply.h"

#include <gtest/gtest.h>

using namespace radirivo;

namespace {

// A line is an index followed by seven comma-separated fields; kArticle is what parsing kLine must
// give.
const QString kStart = QStringLiteral("开始读取资讯信息");
const QString kEnd = QStringLiteral("读取资讯信息成功！");
const QString kLine = QStringLiteral("1,t,u,c,饮食,n,2008-1-1 10:00:00,user1");
const InfoArticle kArticle{QStringLiteral("t"),    QStringLiteral("u"), QStringLiteral("c"),
                           QStringLiteral("饮食"), QStringLiteral("n"), QStringLiteral("2008-1-1 10:00:00"),
                           QStringLiteral("user1")};

// Only the pieces between the first and last line breaks are articles, so an article joined to a
// marker is dropped. The order of the two markers does not matter.
TEST(InfoReply, FindsTheArticlesBetweenTheMarkers) {
    const QString crlf = QStringLiteral("\r\n");
    struct Case {
        const char *what;
        QString reply;
        QList<InfoArticle> articles;
    };
    const Case cases[] = {
        {"one article line", kStart + crlf + kLine + crlf + kEnd, {kArticle}},
        {"spaces around the reply",
         QStringLiteral("  ") + kStart + crlf + kLine + crlf + kEnd + QStringLiteral(" "),
         {kArticle}},
        {"no break after the start marker: the line is the ignored first piece",
         kStart + kLine + crlf + kEnd,
         {}},
        {"no break before the end marker: the line is the ignored last piece",
         kStart + crlf + kLine + kEnd,
         {}},
        {"markers in the other order", kEnd + crlf + kLine + crlf + kStart, {kArticle}},
        {"two lines in order",
         kStart + crlf + kLine + crlf + QStringLiteral("2,t2,u2,c2,运动,n2,2008-1-2 9:00:00,u2") + crlf +
             kEnd,
         {kArticle,
          {QStringLiteral("t2"), QStringLiteral("u2"), QStringLiteral("c2"), QStringLiteral("运动"),
           QStringLiteral("n2"), QStringLiteral("2008-1-2 9:00:00"), QStringLiteral("u2")}}},
        {"no articles", kStart + crlf + kEnd, {}},
        {"an empty line between is an article with every field empty",
         kStart + crlf + crlf + kEnd,
         {InfoArticle{}}},
    };
    for (const Case &c : cases) {
        // Surrounding spaces are trimmed before the markers are looked for.
        const auto payload = InfoReplyPayload(c.reply);
        ASSERT_TRUE(payload) << c.what;
        EXPECT_EQ(ParseInfoArticles(*payload), c.articles) << c.what;
    }
}

// The cases are a start marker with a line but no end marker, a line with only the end marker, an
// unrelated reply and a null text.
TEST(InfoReply, IsNoReplyWithoutBothMarkers) {
    for (const QString &text :
         {kStart + QStringLiteral("\r\n") + kLine, kLine + kEnd, QStringLiteral("同步成功！"), QString()})
        EXPECT_FALSE(InfoReplyPayload(text)) << text.toStdString();
}

// The leading index is dropped and fields 1 to 7 fill the article in order, untrimmed. The split
// is on half-width commas only, so "前半,后半" fills the title and the address, pushes every later
// field along and loses the user.
TEST(InfoReply, TakesFieldsOneToSevenAsTheyStand) {
    struct Case {
        const char *what;
        QString line;
        InfoArticle article;
    };
    // Fewer than seven fields leave the rest default-constructed, and extra fields beyond the
    // seventh are discarded.
    const Case cases[] = {
        {"missing fields stay empty",
         QStringLiteral("9,t,u,c"),
         {QStringLiteral("t"), QStringLiteral("u"), QStringLiteral("c"), {}, {}, {}, {}}},
        {"fields after the seventh are ignored", kLine + QStringLiteral(",extra,more"), kArticle},
        {"blanks are kept",
         QStringLiteral("1, t ,u,c,饮食,n, 2008-1-1 10:00:00 ,user1 "),
         {QStringLiteral(" t "), QStringLiteral("u"), QStringLiteral("c"), QStringLiteral("饮食"),
          QStringLiteral("n"), QStringLiteral(" 2008-1-1 10:00:00 "), QStringLiteral("user1 ")}},
        {"a comma inside a title shifts every later field",
         QStringLiteral("1,前半,后半,u,c,饮食,n,2008-1-1 10:00:00,user1"),
         {QStringLiteral("前半"), QStringLiteral("后半"), QStringLiteral("u"), QStringLiteral("c"),
          QStringLiteral("饮食"), QStringLiteral("n"), QStringLiteral("2008-1-1 10:00:00")}},
        {"a full-width comma is part of the title",
         QStringLiteral("1,前半，后半,u,c,饮食,n,t,x"),
         {QStringLiteral("前半，后半"), QStringLiteral("u"), QStringLiteral("c"), QStringLiteral("饮食"),
          QStringLiteral("n"), QStringLiteral("t"), QStringLiteral("x")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseArticleLine(c.line), c.article) << c.what;
}

} // namespace
