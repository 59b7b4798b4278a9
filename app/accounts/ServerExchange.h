#pragma once

#include "platform/Text.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QObject;
class QTimer;

namespace radirivo {

class ExchangeChannel;

// One query key as the endpoints write it, with its "?" or "&" and its "=",
// and the value that follows it.
struct QueryKey {
    QString key;
    QString value;
};

// ServerBaseUrl + path + each key and its value in the order given. Values are
// percent-encoded as UTF-8, so a value holding "&", "=", "#" or "?" stays one
// value; keys and the path are sent as written.
QUrl BuildRequestUrl(const QString &serverBaseUrl, const QString &path, const QList<QueryKey> &keys = {});

// Requests go as GET while the whole URL is at most this long; longer ones
// (the readings upload of a long series) would pass what servers accept in a
// request line.
constexpr qsizetype maxGetUrlBytes = 2000;

enum class RequestMethod { Get, Post };
RequestMethod requestMethodFor(const QUrl &url);

// Sends url on the channel: a GET when it fits, otherwise a POST of the same
// path with the same keys, in the same order, as a form-encoded body.
void SendRequest(ExchangeChannel &channel, const QUrl &url);

// ReplyText: the channel's page text, trimmed of spaces. Nothing when no page
// can be read yet.
std::optional<QString> ReadReplyText(const ExchangeChannel &channel);

// StatusReply: the index of the first known text equal to replyText (exact and
// case-sensitive, in the owner's order), or -1 when none is.
int MatchStatusReply(const QString &replyText, const QStringList &knownTexts);

// FramedReply: accepted when the text holds both markers (order not checked).
// Every occurrence of both is removed and the rest trimmed of spaces.
std::optional<QString> FramedPayload(const QString &text, const QString &startMarker,
                                     const QString &endMarker);
// The payload split at every separator; fields are not trimmed.
std::optional<QStringList> FramedFields(const QString &text, const QString &startMarker,
                                        const QString &endMarker, const QString &separator);

// DelayedRead: sends the request and starts the window's one-shot reply timer,
// whose slot then reads the reply once, whatever state the page is in.
void StartDelayedRead(ExchangeChannel &channel, QTimer &replyTimer, const QUrl &url, int intervalMs);

// CompletionRead: handler runs with the ReplyText of every page the channel
// completes, for as long as receiver lives.
void ConnectCompletionRead(ExchangeChannel &channel, QObject *receiver,
                           std::function<void(const QString &replyText)> handler);

} // namespace radirivo
