// The information feed's reply as anything on the service's address may send it:
// cut into articles, stored in a fresh info.dll, read back and written into the
// home page. Nothing a reply holds may become markup or a link that is no web or
// mail address.
#include "FuzzQt.h"
#include "FuzzTarget.h"

#include "info/HomePage.h"
#include "info/InfoDatabase.h"
#include "info/InfoReply.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace radirivo;

namespace {

// An empty info.dll made from the schema the program ships with, once.
QString emptyDatabase() {
    static const QString path = [] {
        const QString file = fuzz::scratchFolder() + QStringLiteral("/empty-info.dll");
        QFile schema(QStringLiteral(RADIRIVO_INFO_SQL));
        if (!schema.open(QIODevice::ReadOnly))
            fuzz::fail("the schema " RADIRIVO_INFO_SQL " cannot be read", __FILE__, __LINE__);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
            db.setDatabaseName(file);
            RADIRIVO_FUZZ_CHECK(db.open());
            // The comments go first: they hold ';' of their own.
            static const QRegularExpression comment(QStringLiteral("--[^\n]*"));
            const QString sql = QString::fromUtf8(schema.readAll()).remove(comment);
            for (const QString &statement : sql.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                QSqlQuery q(db);
                RADIRIVO_FUZZ_CHECK(statement.trimmed().isEmpty() || q.exec(statement));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("schema"));
        return file;
    }();
    return path;
}

int count(const QString &text, QChar c) {
    return int(text.count(c));
}

} // namespace

RADIRIVO_FUZZ_TARGET("info_reply") {
    fuzz::ensureQtApplication();
    const QString reply = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto payload = InfoReplyPayload(reply);
    if (!payload)
        return;
    const QList<InfoArticle> articles = ParseInfoArticles(*payload);

    const QString file = fuzz::scratchFolder() + QStringLiteral("/info.dll");
    QFile::remove(file);
    RADIRIVO_FUZZ_CHECK(QFile::copy(emptyDatabase(), file));
    InfoDatabase database(file);
    const auto stored = database.addArticles(articles);
    RADIRIVO_FUZZ_CHECK(stored.has_value());
    RADIRIVO_FUZZ_CHECK(stored->stored + stored->refused == articles.size());

    const QString category = articles.isEmpty() ? QStringLiteral("饮食") : articles.first().type;
    const auto shown = database.newestArticles(category);
    RADIRIVO_FUZZ_CHECK(shown.has_value());
    const QStringList lines = HomePageLines(category, *shown);
    RADIRIVO_FUZZ_CHECK(lines.size() == shown->size() + 1);
    static const QRegularExpression href(QStringLiteral("^·&nbsp;<a href='([^']*)'"));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        // Only the page's own markup: <a ...>, </a> and two <br>, each value quoted once.
        RADIRIVO_FUZZ_CHECK(count(line, QLatin1Char('<')) == 4 && count(line, QLatin1Char('>')) == 4);
        RADIRIVO_FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
        const auto link = href.match(line);
        RADIRIVO_FUZZ_CHECK(count(line, QLatin1Char('\'')) == (link.hasMatch() ? 6 : 4));
        if (link.hasMatch()) {
            const QString address = link.captured(1).replace(QLatin1String("&amp;"), QLatin1String("&"));
            static const QRegularExpression allowed(QStringLiteral("^ *(https?|mailto):"),
                                                    QRegularExpression::CaseInsensitiveOption);
            RADIRIVO_FUZZ_CHECK(allowed.match(address).hasMatch());
        }
    }
    RADIRIVO_FUZZ_CHECK(!HomePageBytes(lines).isEmpty());
}
