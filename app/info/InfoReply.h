#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace radirivo {

// The markers that frame the information reply: "开始读取资讯信息" (start
// reading the information) and "读取资讯信息成功！" (information read).
QString infoStartMarker();
QString infoEndMarker();

// One article as the feed sends it; each value exactly as it stood between the commas.
struct InfoArticle {
    QString title;
    QString url;
    QString content;
    QString type;
    QString note;
    QString insertTime;
    QString user;

    bool operator==(const InfoArticle &) const = default;
};

// The reply with both markers removed and spaces trimmed at both ends, or
// nothing when the text is no information reply (a marker is missing; their
// order is not checked).
std::optional<QString> InfoReplyPayload(const QString &replyText);

// The article lines of a payload: the pieces between CR LF breaks, without
// the first and the last, which hold what stood beside the markers.
QStringList InfoArticleLines(const QString &payload);

// Fields 1 to 7 of a comma-separated line; field 0 (the service's number) and
// fields after 7 are ignored, a missing field is empty.
InfoArticle ParseArticleLine(const QString &line);

// Every article of a payload, in the order sent.
QList<InfoArticle> ParseInfoArticles(const QString &payload);

} // namespace radirivo
