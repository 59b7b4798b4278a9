/*
 * Cuts a raw information reply down to articles. InfoReplyPayload takes the text between the two
 * markers. InfoArticleLines splits that payload into CR LF lines and drops the first and the last.
 * ParseArticleLine turns one line into an article, and ParseInfoArticles chains the last two over
 * a payload.
 */
#include "info/InfoReply.h"

#include "accounts/ServerExchange.h"
#include "platform/Text.h"

namespace radirivo {

QString infoStartMarker() {
    return QStringLiteral("开始读取资讯信息");
}

QString infoEndMarker() {
    return QStringLiteral("读取资讯信息成功！");
}

std::optional<QString> InfoReplyPayload(const QString &replyText) {
    return FramedPayload(replyText, infoStartMarker(), infoEndMarker());
}

QStringList InfoArticleLines(const QString &payload) {
    QStringList pieces = TrimSpaces(payload).split(QStringLiteral("\r\n"));
    // A payload "a\r\nx\r\nb" splits into three pieces and yields ["x"]; two or fewer pieces hold
    // only edge text, so no lines come back.
    if (pieces.size() < 3)
        return {};
    return pieces.mid(1, pieces.size() - 2);
}

InfoArticle ParseArticleLine(const QString &line) {
    const QStringList f = line.split(QLatin1Char(','));
    // The line "5,T,U" gives the title T and the url U, and every later field is empty.
    const auto field = [&f](qsizetype i) { return i < f.size() ? f.at(i) : QString(); };
    return {field(1), field(2), field(3), field(4), field(5), field(6), field(7)};
}

QList<InfoArticle> ParseInfoArticles(const QString &payload) {
    QList<InfoArticle> articles;
    for (const QString &line : InfoArticleLines(payload))
        articles.append(ParseArticleLine(line));
    return articles;
}

} // namespace radirivo
