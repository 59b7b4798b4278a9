// Reply texts as the service (or anything on its address) may send them, read as
// status replies and as framed replies of the version and the information feed.
#include "FuzzQt.h"
#include "FuzzTarget.h"

#include "accounts/ServerExchange.h"
#include "platform/Text.h"

using namespace radirivo;

// Every check below runs on the reply after TrimSpaces, so the status and frame checks never see
// blanks at either end.
RADIRIVO_FUZZ_TARGET("server_reply") {
    const QString reply =
        TrimSpaces(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    RADIRIVO_FUZZ_CHECK(!reply.startsWith(QLatin1Char(' ')) && !reply.endsWith(QLatin1Char(' ')));

    static const QStringList known = {QStringLiteral("登录成功！"),   QStringLiteral("当前用户不存在"),
                                      QStringLiteral("帐号可用"),     QStringLiteral("帐号已经被占用"),
                                      QStringLiteral("用户添加成功"), QStringLiteral("密码修改成功"),
                                      QStringLiteral("同步成功！"),   QStringLiteral("发生错误，请稍后重试")};
    const int matched = MatchStatusReply(reply, known);
    // MatchStatusReply must give the index of an exact whole-text match in known, and -1 when
    // nothing matches, as QStringList::indexOf does.
    RADIRIVO_FUZZ_CHECK(matched == int(known.indexOf(reply)));

    static const std::pair<QString, QString> frames[] = {
        {QStringLiteral("版本号读取成功"), QStringLiteral("版本号读取结束")},
        {QStringLiteral("开始读取资讯信息"), QStringLiteral("读取资讯信息成功！")},
    };
    for (const auto &[start, end] : frames) {
        const auto payload = FramedPayload(reply, start, end);
        // A payload must exist exactly when both markers occur in the reply; the check does not
        // ask for any order between them.
        RADIRIVO_FUZZ_CHECK(payload.has_value() == (reply.contains(start) && reply.contains(end)));
        if (!payload)
            continue;
        // Both markers are taken out, so the payload is no longer than what remains: a
        // 20-character reply with two 7-character markers leaves at most 6.
        RADIRIVO_FUZZ_CHECK(payload->size() <= reply.size() - start.size() - end.size());
        const auto fields = FramedFields(reply, start, end, QStringLiteral(";"));
        // Splitting at ";" and joining again must give back the payload unchanged, so FramedFields
        // neither drops empty fields nor trims them.
        RADIRIVO_FUZZ_CHECK(fields && fields->join(QLatin1Char(';')) == *payload);
    }
}
