#include "startup/ReplyToShow.h"

#include "accounts/ServerExchange.h"

namespace radirivo {

std::optional<QString> replyToShow(const QString &replyText) {
    static const QStringList shown = {
        QStringLiteral("同步成功！"),           // the upload succeeded
        QStringLiteral("发生错误，请稍后重试"), // an error occurred, try again later
        QStringLiteral("帐号可用"),             // the account name is free
        QStringLiteral("帐号已经被占用"),       // the account name is taken
    };
    const int match = MatchStatusReply(replyText, shown);
    if (match < 0)
        return std::nullopt;
    return shown.at(match);
}

} // namespace radirivo
