// The server exchange: request building, reply matching, and the channel against
// the real service and against pages of chosen bytes.
#include "accounts/ServerExchange.h"
#include "platform/ExchangeChannel.h"
#include "support/LoopbackServers.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QTimer>
#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

// Replies the service sends, used both as expected text and as the known list for matching.
const QString kLoginOk = QStringLiteral("登录成功！");
const QString kNoSuchUser = QStringLiteral("当前用户不存在");
const QString kVersionStart = QStringLiteral("版本号读取成功");
const QString kVersionEnd = QStringLiteral("版本号读取结束");

// Encodes text as GBK bytes so a page can be served in that encoding.
QByteArray gbkBytes(const QString &s) {
    QStringEncoder enc("GBK");
    return enc.encode(s);
}

TEST(BuildRequestUrl, EncodesValuesAndKeepsKeysAndPath) {
    // Values are percent-encoded, while the key strings with their ? and & prefixes are kept as
    // given.
    const QUrl login =
        BuildRequestUrl(QStringLiteral("http://127.0.0.1:8731"), QStringLiteral("/info_Sugar/chklogin.asp"),
                        {{QStringLiteral("?USER="), QStringLiteral("a&PWD=x")},
                         {QStringLiteral("&PWD="), QStringLiteral("p w+#?")}});
    // The ampersand and equals sign inside the user value become %26 and %3D. Space, plus, hash
    // and question mark are encoded too, the space as %20.
    EXPECT_EQ(login.toEncoded(),
              "http://127.0.0.1:8731/info_Sugar/chklogin.asp?USER=a%26PWD%3Dx&PWD=p%20w%2B%23%3F");
    // An injected key is part of the user's value, so the query holds one PWD key.
    EXPECT_EQ(login.query(QUrl::FullyEncoded).count(QStringLiteral("PWD=")), 1);

    const QUrl upload =
        BuildRequestUrl(QStringLiteral("http://h:1"), QStringLiteral("/info_Sugar/f_UpdateTestData.asp"),
                        {{QStringLiteral("?USER="), QStringLiteral("张三")},
                         {QStringLiteral("&beforEateValue="), QStringLiteral("时间;检测值||2024-01-01;5.6")},
                         {QStringLiteral("&afterEateValue="), QString()}});
    // Chinese text, semicolons and vertical bars in values are encoded. An empty value still
    // leaves its key, with nothing after the equals sign.
    EXPECT_EQ(upload.toEncoded(),
              "http://h:1/info_Sugar/f_UpdateTestData.asp?USER=%E5%BC%A0%E4%B8%89"
              "&beforEateValue=%E6%97%B6%E9%97%B4%3B%E6%A3%80%E6%B5%8B%E5%80%BC%7C%7C2024-01-01%3B5.6"
              "&afterEateValue=");
    EXPECT_EQ(BuildRequestUrl(QStringLiteral("http://h:1"), QStringLiteral("/Info_Sugar/changePWD.asp"),
                              {{QStringLiteral("?USER="), QStringLiteral("u")},
                               {QStringLiteral("&PWD="), QStringLiteral("p")}})
                  .toEncoded(),
              "http://h:1/Info_Sugar/changePWD.asp?USER=u&PWD=p");
    // With no keys the URL is the base and path alone, with no question mark.
    EXPECT_EQ(BuildRequestUrl(QStringLiteral("http://h:1"), QStringLiteral("/info_Sugar/f_GetVersion.asp"))
                  .toEncoded(),
              "http://h:1/info_Sugar/f_GetVersion.asp");
}

TEST(StatusReply, MatchesExactlyInTheOwnersOrder) {
    // MatchStatusReply gives the index of the reply in this list, or -1.
    const QStringList known = {kLoginOk, kNoSuchUser};
    struct Case {
        QString reply;
        int index;
    };
    // Only exact equality matches. A different exclamation mark, a trailing CR LF, a leading tab
    // or the empty text each give -1.
    const Case cases[] = {
        {kLoginOk, 0},
        {kNoSuchUser, 1},
        {QStringLiteral("登录成功!"), -1}, // ASCII exclamation mark
        {kLoginOk + QStringLiteral("\r\n"), -1},
        {QStringLiteral("\t") + kLoginOk, -1},
        {QString(), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchStatusReply(c.reply, known), c.index) << c.reply.toStdString();
    EXPECT_EQ(TrimSpaces(QStringLiteral("  登录成功！  ")), kLoginOk);
    // TrimSpaces removes spaces only, so the tab and CR LF just inside the spaces stay.
    EXPECT_EQ(TrimSpaces(QStringLiteral(" \t登录成功！\r\n ")), QStringLiteral("\t登录成功！\r\n"));
}

TEST(FramedReply, TestsMarkersRemovesThemAndSplits) {
    const QString payload18 = QStringLiteral("1.0.0;a0;a1;a2;a3;a4;a5;a6;a7;l0;l1;l2;l3;l4;l5;l6;l7;nav");
    // The text between the markers is split on semicolons into its 18 fields.
    const auto fields = FramedFields(kVersionStart + payload18 + kVersionEnd, kVersionStart, kVersionEnd,
                                     QStringLiteral(";"));
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->size(), 18);
    EXPECT_EQ(fields->first(), QStringLiteral("1.0.0"));
    EXPECT_EQ(fields->last(), QStringLiteral("nav"));

    // Dropping the last field leaves 17, which is still accepted, so FramedFields does not check
    // the count.
    const QString payload17 = payload18.left(payload18.lastIndexOf(QLatin1Char(';')));
    EXPECT_EQ(
        FramedFields(kVersionStart + payload17 + kVersionEnd, kVersionStart, kVersionEnd, QStringLiteral(";"))
            ->size(),
        17);
    // Order of the markers is not checked; every occurrence is removed; only spaces are trimmed.
    EXPECT_EQ(
        FramedPayload(kVersionEnd + QStringLiteral(" x;y ") + kVersionStart, kVersionStart, kVersionEnd),
        QStringLiteral("x;y"));
    EXPECT_EQ(FramedPayload(kVersionStart + QStringLiteral("a") + kVersionStart + QStringLiteral("b\r\n") +
                                kVersionEnd,
                            kVersionStart, kVersionEnd),
              QStringLiteral("ab\r\n"));
    // The payload is trimmed as a whole, but the fields are not trimmed one by one, so the spaces
    // beside the semicolon stay.
    EXPECT_EQ(FramedFields(kVersionStart + QStringLiteral(" a ; b ") + kVersionEnd, kVersionStart,
                           kVersionEnd, QStringLiteral(";")),
              QStringList({QStringLiteral("a "), QStringLiteral(" b")}));
    // A missing start or end marker gives no payload.
    EXPECT_FALSE(FramedPayload(kVersionStart + payload18, kVersionStart, kVersionEnd));
    EXPECT_FALSE(FramedPayload(payload18 + kVersionEnd, kVersionStart, kVersionEnd));
}

// Navigates and waits for the page-complete notification; returns the ReplyText.
std::optional<QString> exchange(ExchangeChannel &channel, const QUrl &url) {
    int completed = 0;
    auto c = QObject::connect(&channel, &ExchangeChannel::documentComplete, [&] { ++completed; });
    channel.navigate(url);
    EXPECT_TRUE(waitUntil([&] { return completed > 0; })) << url.toString().toStdString();
    // Disconnect before the captured counter goes out of scope.
    QObject::disconnect(c);
    return ReadReplyText(channel);
}

TEST(ExchangeChannel, TalksToTheRealService) {
    LocalService service;
    // An account whose name holds &PWD= and whose password holds a space, so both must travel as
    // single values.
    service.addAccount(QStringLiteral("a&PWD=b"), QStringLiteral("pass word"));
    ExchangeChannel channel;
    EXPECT_FALSE(channel.readReply()) << "no page before the first request";

    auto login = [&](const QString &user, const QString &pwd) {
        return BuildRequestUrl(service.baseUrl(), QStringLiteral("/info_Sugar/chklogin.asp"),
                               {{QStringLiteral("?USER="), user}, {QStringLiteral("&PWD="), pwd}});
    };
    // Correct credentials get the login reply; a wrong password gets the no-such-user reply.
    EXPECT_EQ(exchange(channel, login(QStringLiteral("demo"), QStringLiteral("demo123"))), kLoginOk);
    EXPECT_EQ(exchange(channel, login(QStringLiteral("demo"), QStringLiteral("wrong"))), kNoSuchUser);
    // The name holding "&PWD=" reaches the service as one value and logs in.
    EXPECT_EQ(exchange(channel, login(QStringLiteral("a&PWD=b"), QStringLiteral("pass word"))), kLoginOk);

    // The version reply is framed by its start and end markers and carries 18 fields.
    const auto version =
        exchange(channel, BuildRequestUrl(service.baseUrl(), QStringLiteral("/info_Sugar/f_GetVersion.asp")));
    ASSERT_TRUE(version);
    const auto fields = FramedFields(*version, kVersionStart, kVersionEnd, QStringLiteral(";"));
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->size(), 18);

    // The feed keeps its CR LF lines through the page rendering.
    const auto feed =
        exchange(channel, BuildRequestUrl(service.baseUrl(), QStringLiteral("/info_Sugar/f_GetInfo.asp"),
                                          {{QStringLiteral("?type="), QStringLiteral("饮食")}}));
    ASSERT_TRUE(feed);
    // The feed is framed by its own start and end markers.
    const auto lines =
        FramedPayload(*feed, QStringLiteral("开始读取资讯信息"), QStringLiteral("读取资讯信息成功！"));
    ASSERT_TRUE(lines);
    const QStringList pieces = lines->split(QStringLiteral("\r\n"));
    // Split on CR LF the feed gives five pieces. The second has eight comma fields, and the fifth
    // of them is the type asked for.
    ASSERT_EQ(pieces.size(), 5) << feed->toStdString();
    EXPECT_EQ(pieces[1].split(QLatin1Char(',')).size(), 8);
    EXPECT_EQ(pieces[1].split(QLatin1Char(','))[4], QStringLiteral("饮食"));

    // A refused request (here an unknown endpoint) is a page without text.
    EXPECT_EQ(
        exchange(channel, BuildRequestUrl(service.baseUrl(), QStringLiteral("/info_Sugar/nothing.asp"))),
        QString());
}

TEST(ExchangeChannel, ReadsPagesOfChosenBytes) {
    // Each page is served as the given bytes; the cases show how the channel turns them into reply
    // text.
    ScriptedPageServer pages;
    pages.setPage(
        "/spaces",
        "<html><body>  \xE7\x99\xBB\xE5\xBD\x95\xE6\x88\x90\xE5\x8A\x9F\xEF\xBC\x81  </body></html>");
    pages.setPage(
        "/linebreak",
        "<html><body>\xE7\x99\xBB\xE5\xBD\x95\xE6\x88\x90\xE5\x8A\x9F\xEF\xBC\x81<br></body></html>");
    pages.setPage("/ascii", "<html><body>\xE7\x99\xBB\xE5\xBD\x95\xE6\x88\x90\xE5\x8A\x9F!</body></html>");
    pages.setPage("/gbk", ("<html><body>" + gbkBytes(kNoSuchUser) + "</body></html>").toStdString(), 200,
                  "text/html");
    pages.setPage("/error", "<html><body>登录成功！</body></html>", 500);
    const QStringList known = {kLoginOk, kNoSuchUser};
    struct Case {
        const char *path;
        int match;
    };
    // Spaces around the text are trimmed, so that page matches the first reply. A trailing <br>
    // and a different exclamation mark each stop a match. GBK bytes served as text/html with no
    // charset still read as the second reply. A page with status 500 gives no match, even though
    // its body holds the first reply.
    const Case cases[] = {{"/spaces", 0}, {"/linebreak", -1}, {"/ascii", -1}, {"/gbk", 1}, {"/error", -1}};
    ExchangeChannel channel;
    for (const Case &c : cases) {
        const auto text = exchange(channel, QUrl(pages.baseUrl() + QLatin1String(c.path)));
        ASSERT_TRUE(text) << c.path;
        EXPECT_EQ(MatchStatusReply(*text, known), c.match) << c.path << ": " << text->toStdString();
    }
}

TEST(ExchangeChannel, AServiceThatIsDownGivesAnEmptyPage) {
    // Nothing listens on the unused port. The request still completes, with empty text rather than
    // no reply.
    ExchangeChannel channel;
    const auto text = exchange(
        channel,
        QUrl(QStringLiteral("http://127.0.0.1:%1/info_Sugar/chklogin.asp?USER=a&PWD=b").arg(unusedPort())));
    EXPECT_EQ(text, QString());
}

TEST(ExchangeChannel, ANewRequestAbandonsTheOneBefore) {
    ScriptedPageServer pages;
    pages.setPage("/slow", "<body>slow</body>", 200, "text/html", 400);
    pages.setPage("/fast", "<body>fast</body>");
    ExchangeChannel channel;
    QList<QUrl> completed;
    QObject::connect(&channel, &ExchangeChannel::documentComplete,
                     [&](const QUrl &u) { completed.append(u); });

    channel.navigate(QUrl(pages.baseUrl() + QStringLiteral("/slow")));
    // While the first request loads, the channel is busy and has no page to read.
    EXPECT_TRUE(channel.busy());
    EXPECT_FALSE(channel.readReply()) << "a page still loading cannot be read";
    // The second navigation replaces the first before it finishes.
    channel.navigate(QUrl(pages.baseUrl() + QStringLiteral("/fast")));
    ASSERT_TRUE(waitUntil([&] { return !completed.isEmpty(); }));
    EXPECT_EQ(ReadReplyText(channel), QStringLiteral("fast"));
    // The slow page would have arrived by now; it is neither reported nor read.
    waitUntil([] { return false; }, 700);
    EXPECT_EQ(completed.size(), 1);
    EXPECT_EQ(completed.first().path(), QStringLiteral("/fast"));
    EXPECT_EQ(ReadReplyText(channel), QStringLiteral("fast"));

    // Starting a request discards the page of the previous one.
    channel.navigate(QUrl(pages.baseUrl() + QStringLiteral("/slow")));
    // The last page read is gone as soon as a new request starts.
    EXPECT_FALSE(channel.readReply());
}

TEST(ExchangeChannel, ARequestThatNeverEndsFailsAfterTheTimeout) {
    ScriptedPageServer pages;
    pages.setPage("/hang", "<body>late</body>", 200, "text/html", 1500);
    ExchangeChannel channel;
    // With a 200 ms timeout the hung request ends as a failure and reads as empty text.
    channel.setTimeoutMs(200);
    EXPECT_EQ(exchange(channel, QUrl(pages.baseUrl() + QStringLiteral("/hang"))), QString());
}

TEST(ServerExchange, DelayedAndCompletionReads) {
    LocalService service;
    ExchangeChannel channel;
    QTimer Timer1;
    // StartDelayedRead sends the request and arms Timer1 as a single shot of 2500 ms.
    StartDelayedRead(channel, Timer1,
                     BuildRequestUrl(service.baseUrl(), QStringLiteral("/info_Sugar/chkExist.asp"),
                                     {{QStringLiteral("?USER="), QStringLiteral("demo")}}),
                     2500);
    EXPECT_TRUE(Timer1.isActive());
    EXPECT_TRUE(Timer1.isSingleShot());
    EXPECT_EQ(Timer1.interval(), 2500);
    // A read at the deadline takes whatever has arrived; here nothing yet.
    EXPECT_FALSE(ReadReplyText(channel));

    QStringList replies;
    QObject receiver;
    // ConnectCompletionRead passes the reply text to the callback when the page completes, with no
    // timer involved. The name demo is taken, so the reply is the occupied text.
    ConnectCompletionRead(channel, &receiver, [&](const QString &text) { replies.append(text); });
    ASSERT_TRUE(waitUntil([&] { return !replies.isEmpty(); }));
    EXPECT_EQ(replies, QStringList{QStringLiteral("帐号已经被占用")});
    // Reading after the callback returns the same text again, so the read does not consume it.
    EXPECT_EQ(ReadReplyText(channel), QStringLiteral("帐号已经被占用"));
}

} // namespace
