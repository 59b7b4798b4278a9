#pragma once

#include "info/InfoDatabase.h"
#include "support/TempHome.h"

namespace radirivo::test {

// A program folder holding a fresh copy of the "info.dll" the build ships.
class InfoHome : public TempHome {
public:
    InfoHome();
    QString databasePath() const { return file(InfoDatabase::fileName()); }
};

// The service at serverBaseUrl, the account name in effect, and no category,
// address or title left from an earlier test.
void startFeedState(const QString &serverBaseUrl, const QString &user = QStringLiteral("demo"));

// An article of a category at a time, with an address made from its title.
InfoArticle article(const QString &title, const QString &type, const QString &time,
                    const QString &user = QStringLiteral("user1"));

} // namespace radirivo::test
