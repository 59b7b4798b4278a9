// How a request goes on the wire: GET while the URL fits, a form POST beyond;
// one cookie jar for every channel; and what counts as a failed request.
#include "accounts/ServerExchange.h"
#include "platform/ExchangeChannel.h"
#include "support/LoopbackServers.h"

#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

// Sends url on channel and waits for its page.
void sendAndWait(ExchangeChannel &channel, const QUrl &url) {
    // Connecting before sending means a page that completes at once is still counted.
    int completed = 0;
    auto c = QObject::connect(&channel, &ExchangeChannel::documentComplete, [&] { ++completed; });
    SendRequest(channel, url);
    EXPECT_TRUE(waitUntil([&] { return completed > 0; })) << url.toString().toStdString();
    // The lambda holds a reference to the local counter, so the connection is dropped before the
    // counter goes out of scope.
    QObject::disconnect(c);
}

// Only the fasting value varies between calls, so its length sets the length of the whole URL.
QUrl uploadUrl(const QString &base, const QString &fasting) {
    return BuildRequestUrl(base, QStringLiteral("/info_Sugar/f_UpdateTestData.asp"),
                           {{QStringLiteral("?USER="), QStringLiteral("张三")},
                            {QStringLiteral("&beforEateValue="), fasting},
                            {QStringLiteral("&afterEateValue="), QStringLiteral("时间;检测值")}});
}

TEST(SendRequest, GetUpTo2000BytesOfUrlPostBeyond) {
    const QString base = QStringLiteral("http://127.0.0.1:8731");
    // An empty fasting value gives the shortest URL. Padding it with maxGetUrlBytes minus that
    // length of one-byte characters brings it exactly to the limit, which the next line shows is
    // 2000.
    const qsizetype shortLength = uploadUrl(base, QString()).toEncoded().size();
    const QString fits(maxGetUrlBytes - shortLength, QLatin1Char('x'));
    EXPECT_EQ(uploadUrl(base, fits).toEncoded().size(), 2000);
    // A URL of exactly the limit still goes as GET.
    EXPECT_EQ(requestMethodFor(uploadUrl(base, fits)), RequestMethod::Get);
    // One more x gives 2001 bytes and a POST. Likewise, dropping eight x's and adding one
    // nine-byte character gives 1992 plus 9, which is also 2001.
    EXPECT_EQ(requestMethodFor(uploadUrl(base, fits + QLatin1Char('x'))), RequestMethod::Post);
    // The encoded length counts: one Chinese character is nine bytes on the wire.
    EXPECT_EQ(requestMethodFor(uploadUrl(base, fits.chopped(8) + QStringLiteral("值"))), RequestMethod::Post);
}

TEST(SendRequest, ALongRequestPostsTheSameKeysInOrderAsAForm) {
    ScriptedPageServer pages;
    pages.setPage("/info_Sugar/f_UpdateTestData.asp", "<body>同步成功！</body>");
    ExchangeChannel channel;

    // A short series goes as GET. Each of the 200 added entries encodes to 22 bytes, 4400 in all,
    // so the long URL goes well past the limit.
    const QUrl shortUrl = uploadUrl(pages.baseUrl(), QStringLiteral("时间;检测值||2024-01-01;5.6"));
    sendAndWait(channel, shortUrl);
    QString longSeries = QStringLiteral("时间;检测值");
    for (int i = 0; i < 200; ++i)
        longSeries += QStringLiteral("||2024-01-01;5.%1").arg(i % 10);
    const QUrl longUrl = uploadUrl(pages.baseUrl(), longSeries);
    sendAndWait(channel, longUrl);
    EXPECT_EQ(ReadReplyText(channel), QStringLiteral("同步成功！"));

    const auto received = pages.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "GET");
    // The GET carries the whole path and query as its target, with no body.
    EXPECT_EQ(received[0].target,
              shortUrl.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString());
    EXPECT_EQ(received[0].body, "");
    EXPECT_EQ(received[1].method, "POST");
    EXPECT_EQ(received[1].target, "/info_Sugar/f_UpdateTestData.asp");
    EXPECT_EQ(received[1].contentType, "application/x-www-form-urlencoded");
    // The POST goes to the bare path, with the URL's encoded query as its form body, so the keys
    // keep their order and encoding.
    EXPECT_EQ(received[1].body, longUrl.query(QUrl::FullyEncoded).toStdString());
    EXPECT_TRUE(received[1].body.starts_with("USER=%E5%BC%A0%E4%B8%89&beforEateValue=%E6%97%B6"));
}

TEST(SharedCookies, EveryChannelCarriesTheCookieAnyChannelReceived) {
    // Every channel shares the jar and it outlives them, so it is emptied first to keep cookies
    // from earlier tests out.
    ExchangeChannel::clearCookies();
    ScriptedPageServer pages;
    pages.setPage("/info_Sugar/chklogin.asp", "<body>登录成功！</body>");
    pages.setCookie("/info_Sugar/chklogin.asp", "session=s3cr3t; Path=/; HttpOnly");
    pages.setPage("/Info_Sugar/changePWD.asp", "<body>密码修改成功</body>");

    ExchangeChannel loginWindow;
    sendAndWait(loginWindow, QUrl(pages.baseUrl() + QStringLiteral("/info_Sugar/chklogin.asp?USER=a&PWD=b")));
    {
        ExchangeChannel passwordWindow;
        sendAndWait(passwordWindow,
                    QUrl(pages.baseUrl() + QStringLiteral("/Info_Sugar/changePWD.asp?USER=a&PWD=c")));
    }
    // A window opened after the other closed still has it.
    ExchangeChannel later;
    sendAndWait(later, QUrl(pages.baseUrl() + QStringLiteral("/Info_Sugar/changePWD.asp?USER=a&PWD=d")));

    const auto received = pages.received();
    ASSERT_EQ(received.size(), 3u);
    // The first request has nothing to carry. The later two, including the one made after the
    // second window closed, carry only the cookie's name and value, without its attributes.
    EXPECT_EQ(received[0].cookie, "");
    EXPECT_EQ(received[1].cookie, "session=s3cr3t");
    EXPECT_EQ(received[2].cookie, "session=s3cr3t");
}

// A reply with an error status, a path the server has no page for, and a port nothing listens on
// all count as failures.
TEST(ChannelFailure, NetworkFailuresAndErrorStatusesAreFailedRequests) {
    ScriptedPageServer pages;
    pages.setPage("/ok", "<body>同步成功！</body>");
    pages.setPage("/error", "<body>发生错误，请稍后重试</body>", 500);
    struct Case {
        QString url;
        bool failed;
    };
    const Case cases[] = {
        {pages.baseUrl() + QStringLiteral("/ok"), false},
        {pages.baseUrl() + QStringLiteral("/error"), true},
        {pages.baseUrl() + QStringLiteral("/missing"), true},
        {QStringLiteral("http://127.0.0.1:%1/ok").arg(unusedPort()), true},
    };
    ExchangeChannel channel;
    for (const Case &c : cases) {
        sendAndWait(channel, QUrl(c.url));
        EXPECT_EQ(channel.failed(), c.failed) << c.url.toStdString();
        // A failed request still completes and reads as empty text, while a successful one has
        // text.
        EXPECT_EQ(ReadReplyText(channel)->isEmpty(), c.failed) << c.url.toStdString();
    }
}

} // namespace
