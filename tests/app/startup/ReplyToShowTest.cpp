/*
 * Checks replyToShow. It returns a server reply unchanged only when the reply equals one of four
 * fixed texts exactly, and returns no value otherwise.
 */
#include "startup/ReplyToShow.h"

#include <gtest/gtest.h>

using namespace radirivo;

namespace {

TEST(ReplyToShow, TheFourKnownRepliesAreShownAsTheyStandAndNothingElse) {
    // The near misses differ by punctuation width, a trailing CRLF, or being another window's
    // reply. An empty QString is also refused.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("同步成功！"), QStringLiteral("同步成功！")},
        {QStringLiteral("发生错误，请稍后重试"), QStringLiteral("发生错误，请稍后重试")},
        {QStringLiteral("帐号可用"), QStringLiteral("帐号可用")},
        {QStringLiteral("帐号已经被占用"), QStringLiteral("帐号已经被占用")},
        {QStringLiteral("同步成功!"), std::nullopt}, // ASCII exclamation mark
        {QStringLiteral("同步成功！\r\n"), std::nullopt},
        {QStringLiteral("登录成功！"), std::nullopt}, // the login window's reply
        {QStringLiteral("开始读取资讯信息\r\n读取资讯信息成功！"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &[reply, shown] : cases)
        EXPECT_EQ(replyToShow(reply), shown) << reply.toStdString();
}

} // namespace
