// The exchange channel holds at most maxReplyBytes of a reply: a larger reply,
// announced or not, is a failed request (an empty text), never a page held whole.
#include "platform/ExchangeChannel.h"
#include "support/LoopbackServers.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace radirivo::test {
namespace {

constexpr qint64 cap = ExchangeChannel::maxReplyBytes;

// Answers every connection with a page of `size` bytes and no Content-Length
// (its end is the end of the connection), or with a page that never ends.
class UnannouncedPageServer : public QTcpServer {
public:
    explicit UnannouncedPageServer(std::optional<qint64> size) : size_(size) {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection())
                serve(s);
        });
    }
    // Connections still open would report to this server while it is being destroyed.
    ~UnannouncedPageServer() override {
        for (QTcpSocket *s : findChildren<QTcpSocket *>()) {
            s->disconnect();
            s->abort();
        }
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    qint64 sent = 0;
    bool dropped = false; // a client closed a connection before its page ended

private:
    void serve(QTcpSocket *s) {
        s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<body>");
        auto more = [this, s] {
            if (s->bytesToWrite() > 256 * 1024)
                return;
            const qint64 chunk = size_ ? std::min<qint64>(64 * 1024, *size_ - sent) : 64 * 1024;
            if (chunk <= 0) {
                s->disconnectFromHost();
                return;
            }
            s->write(QByteArray(chunk, 'x'));
            sent += chunk;
        };
        connect(s, &QTcpSocket::bytesWritten, s, more);
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::errorOccurred, s, [this] { dropped = true; });
        connect(s, &QTcpSocket::disconnected, s, [this] { dropped = dropped || !size_ || sent < *size_; });
        more();
    }
    std::optional<qint64> size_;
};

// The text of the page for url, once the channel reports it complete.
std::optional<QString> fetch(ExchangeChannel &channel, const QString &url, int *completions) {
    QObject::connect(&channel, &ExchangeChannel::documentComplete, [completions] { ++*completions; });
    channel.navigate(QUrl(url));
    EXPECT_TRUE(waitUntil([&] { return *completions > 0; }, 20000)) << url.toStdString();
    waitUntil([] { return false; }, 50); // a second report would come now
    return channel.readReply();
}

TEST(ExchangeChannelLimit, AReplyUpToTheLimitIsReadWhole) {
    ScriptedPageServer pages;
    // "<body>" and "</body>" are part of the limit.
    pages.setPage("/page", "<body>" + std::string(size_t(cap) - 13, 'x') + "</body>");
    ExchangeChannel channel;
    int completions = 0;
    const auto text = fetch(channel, pages.baseUrl() + QStringLiteral("/page"), &completions);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), cap - 13);
    EXPECT_EQ(completions, 1);
}

TEST(ExchangeChannelLimit, ALargerReplyIsAFailedRequest) {
    ScriptedPageServer pages;
    pages.setPage("/announced", "<body>" + std::string(size_t(cap), 'x') + "</body>");
    UnannouncedPageServer unannounced(cap + 1);
    UnannouncedPageServer endless(std::nullopt);
    const std::pair<const char *, QString> cases[] = {
        {"announced by its length", pages.baseUrl() + QStringLiteral("/announced")},
        {"without a length", unannounced.baseUrl() + QStringLiteral("/page")},
        {"never ending", endless.baseUrl() + QStringLiteral("/page")},
    };
    for (const auto &[what, url] : cases) {
        SCOPED_TRACE(what);
        ExchangeChannel channel;
        channel.setTimeoutMs(60000); // the limit ends it, not the timeout
        int completions = 0;
        const auto text = fetch(channel, url, &completions);
        ASSERT_TRUE(text) << "a failed request is a page without text";
        EXPECT_TRUE(text->isEmpty()) << text->size() << " characters held";
        EXPECT_EQ(completions, 1);
    }
}

// The channel hangs up on a page that never ends once it has the limit, while it is
// still open. How far the server got by then depends on the socket buffers and the
// machine's load, so that is not what is checked.
TEST(ExchangeChannelLimit, AnEndlessPageIsHungUpOn) {
    UnannouncedPageServer endless(std::nullopt);
    ExchangeChannel channel;
    channel.setTimeoutMs(60000);
    int completions = 0;
    const auto text = fetch(channel, endless.baseUrl() + QStringLiteral("/page"), &completions);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->isEmpty());
    EXPECT_TRUE(waitUntil([&] { return endless.dropped; }, 10000)) << endless.sent << " bytes sent";
}

} // namespace
} // namespace radirivo::test
