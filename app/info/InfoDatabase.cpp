/*
 * Keeps the local article store. Each public operation opens a Connection to the SQLite file, runs
 * bound statements and closes it before returning. A failure gives an empty optional and leaves
 * its text in lastError_, which reportFailureOnce shows only the first time. addArticles writes a
 * batch in one transaction and counts rows the table refuses; the readers give the newest
 * articles, the category list or a yes or no. NormaliseInsertTime brings service times into one
 * sortable form before they are stored.
 */
#include "info/InfoDatabase.h"

#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "platform/Text.h"

#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>
#include <QUrl>
#include <QVariant>

namespace radirivo {

QString NormaliseInsertTime(const QString &text) {
    static const QRegularExpression form(
        QStringLiteral(
            "^\\s*(\\d{4})[-/](\\d{1,2})[-/](\\d{1,2})"
            "(?:[ T]+(上午|下午|AM|PM)?\\s*(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?\\s*(上午|下午|AM|PM)?)?"
            "\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = form.match(text);
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // A date alone leaves groups 5 to 7 empty, which read as 0, so "2008-1-1" becomes "2008-01-01
    // 00:00:00".
    int hour = m.captured(5).toInt();
    const QString half = (m.captured(4) + m.captured(8)).toUpper();
    // Markers before and after the time together are longer than two characters and are refused,
    // as is an hour outside 1 to 12, such as "13:00 PM".
    if (!half.isEmpty()) {
        // A twelve-hour clock: 12 AM is midnight, 12 PM noon.
        if (hour < 1 || hour > 12 || m.captured(4).size() + m.captured(8).size() > 2)
            return {};
        const bool afternoon = half == QStringLiteral("PM") || half == QStringLiteral("下午");
        // For example "2008/1/1 下午 3:05" gives 3 % 12 + 12 = 15 and the result "2008-01-01
        // 15:05:00"; "12:30 AM" gives hour 0.
        hour = hour % 12 + (afternoon ? 12 : 0);
    }
    const QTime time(hour, m.captured(6).toInt(), m.captured(7).toInt());
    // QDate and QTime reject impossible values, so "2008-2-30", or "24:00" without a marker, gives
    // an empty result.
    if (!date.isValid() || !time.isValid())
        return {};
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
           time.toString(QStringLiteral("HH:mm:ss"));
}

namespace {

// One connection for one operation, closed and removed when it goes.
class Connection {
public:
    Connection(const QString &path, bool write) {
        // The file ships with the program; opening must never create it.
        if (!QFileInfo(path).isFile()) {
            // "找不到资讯数据库文件": the information database file cannot be found.
            error_ = QStringLiteral("找不到资讯数据库文件“%1”。").arg(QFileInfo(path).fileName());
            return;
        }
        // A fresh name for each Connection means two Connection objects alive at once never share
        // or remove each other's registration.
        static int serial = 0;
        name_ = QStringLiteral("radirivo-info-%1").arg(++serial);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        // The path goes in as an encoded file URL, so characters such as "?" or "#" in a folder
        // name are not read as parts of the URI ahead of the mode; the ro and rw modes do not
        // create a file either.
        db.setDatabaseName(QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()) +
                           (write ? QStringLiteral("?mode=rw") : QStringLiteral("?mode=ro")));
        if (!db.open())
            fail(db.lastError());
    }
    ~Connection() {
        if (name_.isEmpty())
            return;
        {
            // The handle lives in its own block so that no copy remains when removeDatabase runs;
            // every QSqlQuery on the connection must likewise be gone first, which is why callers
            // scope their queries inside the Connection's lifetime.
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // ok() turns false as soon as fail() has run, even after a successful open.
    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

    // A statement the file could not run: damaged, not a database, or without the tables.
    void fail(const QSqlError &e) {
        // "资讯数据库文件已损坏或无法读取": the file is damaged or cannot be read.
        error_ = QStringLiteral("资讯数据库文件“%1”已损坏或无法读取（%2）。")
                     .arg(InfoDatabase::fileName(), e.text().trimmed());
    }

    // Runs a statement with its values bound; false (and the reason kept) when it fails.
    bool exec(QSqlQuery &q, const QString &sql, const QVariantList &values) {
        if (!q.prepare(sql)) {
            fail(q.lastError());
            return false;
        }
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec()) {
            fail(q.lastError());
            return false;
        }
        return true;
    }

private:
    QString name_;
    QString error_;
};

// SQLite's primary result code for a row the table's rules refuse (a second
// row with the same address); other failures mean the file itself is at fault.
bool refusedByRule(const QSqlError &e) {
    // Extended result codes keep the primary code in the low byte, so the mask matches every
    // variant of the refused-row code.
    return (e.nativeErrorCode().toInt() & 0xFF) == 19;
}

const QString kArticleColumns = QStringLiteral("title, URL, content, type, note, InsertTime, fUser");

QList<InfoArticle> readArticles(QSqlQuery &q) {
    QList<InfoArticle> rows;
    // Values are taken by position in kArticleColumns' order, so reordering that list changes
    // which field each column fills.
    while (q.next()) {
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                     q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                     q.value(6).toString()});
    }
    return rows;
}

} // namespace

QString InfoDatabase::fileName() {
    return QStringLiteral("info.dll");
}

InfoDatabase::InfoDatabase(QString path) : path_(std::move(path)) {}

QString InfoDatabase::path() const {
    return path_.isEmpty() ? programFile(fileName()) : path_;
}

std::optional<InfoDatabase::StoreCount> InfoDatabase::addArticles(const QList<InfoArticle> &articles) {
    Connection c(path(), true);
    if (!c.ok()) {
        lastError_ = c.error();
        return std::nullopt;
    }
    QSqlDatabase db = c.db();
    StoreCount count;
    // If the transaction cannot start, failed stays set and prepare, the loop and commit are all
    // skipped.
    bool failed = !db.transaction();
    if (failed)
        c.fail(db.lastError());
    {
        QSqlQuery q(db);
        // A missing field is an empty column, never NULL.
        const QString values = QStringLiteral("coalesce(?, '')");
        if (!failed &&
            !q.prepare(QStringLiteral("insert into info (%1) values (%2)")
                           .arg(kArticleColumns, QStringList(7, values).join(QStringLiteral(", "))))) {
            c.fail(q.lastError());
            failed = true;
        }
        // The statement is prepared once and rebound per article; an empty list commits and
        // returns 0 stored and 0 refused.
        for (qsizetype i = 0; !failed && i < articles.size(); ++i) {
            const InfoArticle &a = articles.at(i);
            q.bindValue(0, a.title);
            q.bindValue(1, a.url);
            q.bindValue(2, a.content);
            q.bindValue(3, a.type);
            q.bindValue(4, a.note);
            q.bindValue(5, NormaliseInsertTime(a.insertTime));
            q.bindValue(6, a.user);
            if (q.exec()) {
                ++count.stored;
            } else if (refusedByRule(q.lastError())) {
                // A refused row is counted and the loop goes on in the same transaction; any other
                // error ends it.
                ++count.refused;
            } else {
                c.fail(q.lastError());
                failed = true;
            }
        }
    }
    if (!failed && !db.commit()) {
        c.fail(db.lastError());
        failed = true;
    }
    // On any failure the rollback drops the rows stored earlier in the batch, and the caller gets
    // nothing but the reason.
    if (failed) {
        db.rollback();
        lastError_ = c.error();
        return std::nullopt;
    }
    return count;
}

std::optional<QList<InfoArticle>> InfoDatabase::newestArticles(const QString &category,
                                                               const std::optional<QString> &ownUser) {
    Connection c(path(), false);
    std::optional<QList<InfoArticle>> rows;
    if (c.ok()) {
        QSqlQuery q(c.db());
        q.setForwardOnly(true);
        // Equal times list the later-stored article first.
        const QString order = QStringLiteral(" order by InsertTime desc, rowid desc limit 100");
        // Only the category is trimmed; ownUser must match fUser exactly.
        const bool ran =
            ownUser
                ? c.exec(q,
                         QStringLiteral("select %1 from info where fUser = ? and type = ?")
                                 .arg(kArticleColumns) +
                             order,
                         {*ownUser, TrimSpaces(category)})
                : c.exec(q, QStringLiteral("select %1 from info where type = ?").arg(kArticleColumns) + order,
                         {TrimSpaces(category)});
        if (ran)
            rows = readArticles(q);
    }
    // A query that runs but finds nothing gives an empty list, not a failure, and lastError_ keeps
    // its previous text.
    if (!rows)
        lastError_ = c.error();
    return rows;
}

std::optional<QStringList> InfoDatabase::categories() {
    Connection c(path(), false);
    std::optional<QStringList> names;
    if (c.ok()) {
        QSqlQuery q(c.db());
        q.setForwardOnly(true);
        if (c.exec(q, QStringLiteral("select type from type order by type"), {})) {
            // Emplaced before reading, so an empty table gives an empty list rather than a
            // failure.
            names.emplace();
            while (q.next())
                names->append(q.value(0).toString());
        }
    }
    if (!names)
        lastError_ = c.error();
    return names;
}

namespace {

std::optional<bool> anyRow(Connection &c, const QString &sql, const QVariantList &values) {
    if (!c.ok())
        return std::nullopt;
    QSqlQuery q(c.db());
    q.setForwardOnly(true);
    if (!c.exec(q, sql, values))
        return std::nullopt;
    return q.next();
}

} // namespace

std::optional<bool> InfoDatabase::hasArticles(const QString &category) {
    Connection c(path(), false);
    const auto found = anyRow(c, QStringLiteral("select 1 from info where type = ? limit 1"), {category});
    if (!found)
        lastError_ = c.error();
    return found;
}

std::optional<bool> InfoDatabase::ownsArticle(const QString &url, const QString &user) {
    Connection c(path(), false);
    const auto found =
        anyRow(c, QStringLiteral("select 1 from info where URL = ? and fUser = ? limit 1"), {url, user});
    if (!found)
        lastError_ = c.error();
    return found;
}

bool InfoDatabase::reportFailureOnce(Dialogs &dialogs) {
    // told_ is never cleared, so a later, different failure is not shown again for the life of
    // this object.
    if (told_)
        return false;
    told_ = true;
    // "资讯暂时无法保存和显示…": articles cannot be stored or shown for now; reinstalling restores the file.
    dialogs.message(lastError_ + QStringLiteral("\n资讯暂时无法保存和显示，请重新安装本软件以恢复该文件。"));
    return true;
}

} // namespace radirivo
