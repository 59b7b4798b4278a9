/*
 * Test helpers for the information feature. They set up a temporary program folder seeded with a
 * writable copy of the template info database, reset the program-wide server, user, feed state and
 * cookies before each test, and build articles whose addresses come from their titles.
 */
#include "InfoHome.h"

#include "accounts/ProgramState.h"
#include "info/InfoState.h"
#include "platform/ExchangeChannel.h"

#include <QFile>
#include <gtest/gtest.h>

namespace radirivo::test {

InfoHome::InfoHome() {
    const QString target = databasePath();
    EXPECT_TRUE(QFile::copy(QStringLiteral(RADIRIVO_INFO_DB_TEMPLATE), target));
    // Owner read and write let the tests and the code under test open the copied database for
    // writing.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

void startFeedState(const QString &serverBaseUrl, const QString &user) {
    programState().ServerBaseUrl = serverBaseUrl;
    programState().CurrentUser = user;
    infoState() = {};
    // The program's one cookie jar: no session is left from an earlier test.
    ExchangeChannel::clearCookies();
}

InfoArticle article(const QString &title, const QString &type, const QString &time, const QString &user) {
    return {title,
            QStringLiteral("http://example.com/") + QString::fromLatin1(title.toUtf8().toHex()),
            QStringLiteral("c"),
            type,
            QStringLiteral("n"),
            time,
            user};
}

} // namespace radirivo::test
