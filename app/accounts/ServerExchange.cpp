/*
 * Builds request URLs for the service, sends them on an ExchangeChannel and reads reply pages back
 * as trimmed text, with helpers for status replies and framed replies. BuildRequestUrl and
 * SendRequest decide the form of a request. ReadReplyText underlies both reading styles: the
 * one-shot timer read and the read on each completed page.
 */
#include "accounts/ServerExchange.h"

#include "platform/ExchangeChannel.h"

#include <QTimer>

namespace radirivo {

QUrl BuildRequestUrl(const QString &serverBaseUrl, const QString &path, const QList<QueryKey> &keys) {
    QByteArray encoded = serverBaseUrl.toUtf8() + path.toUtf8();
    for (const QueryKey &k : keys)
        encoded += k.key.toUtf8() + QUrl::toPercentEncoding(k.value);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

RequestMethod requestMethodFor(const QUrl &url) {
    // Measured on the encoded URL, so each percent escape counts as three bytes.
    return url.toEncoded().size() <= maxGetUrlBytes ? RequestMethod::Get : RequestMethod::Post;
}

void SendRequest(ExchangeChannel &channel, const QUrl &url) {
    if (requestMethodFor(url) == RequestMethod::Get) {
        channel.navigate(url);
        return;
    }
    QUrl target = url;
    // The same encoded query, without its '?', becomes the body.
    target.setQuery(QString());
    channel.post(target, url.query(QUrl::FullyEncoded).toLatin1());
}

std::optional<QString> ReadReplyText(const ExchangeChannel &channel) {
    const auto page = channel.readReply();
    if (!page)
        return std::nullopt;
    return TrimSpaces(*page);
}

int MatchStatusReply(const QString &replyText, const QStringList &knownTexts) {
    for (qsizetype i = 0; i < knownTexts.size(); ++i) {
        if (replyText == knownTexts.at(i))
            return static_cast<int>(i);
    }
    return -1;
}

std::optional<QString> FramedPayload(const QString &text, const QString &startMarker,
                                     const QString &endMarker) {
    // Markers are found anywhere and in any order, and removed everywhere, inside the payload too.
    // Example: "<<a|b>>" with "<<" and ">>" gives "a|b".
    if (!text.contains(startMarker) || !text.contains(endMarker))
        return std::nullopt;
    QString rest = text;
    rest.remove(startMarker);
    rest.remove(endMarker);
    return TrimSpaces(rest);
}

std::optional<QStringList> FramedFields(const QString &text, const QString &startMarker,
                                        const QString &endMarker, const QString &separator) {
    const auto payload = FramedPayload(text, startMarker, endMarker);
    if (!payload)
        return std::nullopt;
    return payload->split(separator);
}

void StartDelayedRead(ExchangeChannel &channel, QTimer &replyTimer, const QUrl &url, int intervalMs) {
    replyTimer.setSingleShot(true);
    replyTimer.setInterval(intervalMs);
    // The timer starts before navigating, and the request goes through navigate whatever its
    // length.
    replyTimer.start();
    channel.navigate(url);
}

void ConnectCompletionRead(ExchangeChannel &channel, QObject *receiver,
                           std::function<void(const QString &replyText)> handler) {
    // Captures the channel by reference; a page with no readable text reaches the handler as an
    // empty string.
    QObject::connect(
        &channel, &ExchangeChannel::documentComplete, receiver,
        [&channel, handler = std::move(handler)] { handler(ReadReplyText(channel).value_or(QString())); });
}

} // namespace radirivo
