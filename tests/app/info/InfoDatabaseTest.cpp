// The article database: what is stored, what the statements find, and a file
// that is missing or damaged.
#include "info/InfoDatabase.h"
#include "info/InfoFeed.h"

#include "InfoHome.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

// Checks InfoDatabase. NormaliseInsertTime turns the time forms the server sends into fixed-width
// yyyy-MM-dd HH:mm:ss text, or into nothing. StoreInfoReply and addArticles store rows and count
// the refused ones, while newestArticles, hasArticles, ownsArticle and categories query them. The
// titles helper reduces results to titles so that orders can be compared. A missing or damaged
// file makes every call return nothing, leaves no new file behind, and lets reportFailureOnce show
// a single dialog.
QStringList titles(const QList<InfoArticle> &rows) {
    QStringList out;
    for (const InfoArticle &a : rows)
        out << a.title;
    return out;
}

TEST(InfoDatabase, NormalisesInsertTimeSoTextOrderIsTimeOrder) {
    // Zero padding makes comparing the texts the same as comparing the times. 上午 and 下午 mark the
    // 12-hour clock, so 下午 1 becomes 13, 上午 12 becomes 00, and 12:30 PM stays 12. An impossible
    // date or hour, a 下午 hour past 12, or anything that is not a time gives the empty string.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("2008-1-1 10:00:00"), QStringLiteral("2008-01-01 10:00:00")},
        {QStringLiteral("2008-01-01 10:00:00"), QStringLiteral("2008-01-01 10:00:00")},
        {QStringLiteral("2008-12-31 9:05:07"), QStringLiteral("2008-12-31 09:05:07")},
        {QStringLiteral("2008/2/3 8:09"), QStringLiteral("2008-02-03 08:09:00")},
        {QStringLiteral("2008-2-3"), QStringLiteral("2008-02-03 00:00:00")},
        {QStringLiteral(" 2008-2-3T23:59:59 "), QStringLiteral("2008-02-03 23:59:59")},
        {QStringLiteral("2008-2-3 下午 1:02:03"), QStringLiteral("2008-02-03 13:02:03")},
        {QStringLiteral("2008-2-3 上午 12:00:00"), QStringLiteral("2008-02-03 00:00:00")},
        {QStringLiteral("2008-2-3 12:30:00 PM"), QStringLiteral("2008-02-03 12:30:00")},
        {QStringLiteral("2008-2-30 10:00:00"), QString()},
        {QStringLiteral("2008-2-3 24:00:00"), QString()},
        {QStringLiteral("2008-2-3 下午 13:00:00"), QString()},
        {QStringLiteral("昨天"), QString()},
        {QString(), QString()},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(NormaliseInsertTime(in), out) << in.toStdString();
}

TEST(InfoDatabase, StoresTheExampleReplyAndShowsTheTimeBack) {
    InfoHome home;
    InfoDatabase db;
    // Each reply line is an index followed by title, url, content, type, note, time and user. The
    // empty lines around it store nothing.
    const auto count = StoreInfoReply(db, QStringLiteral("\r\n1,t,u,c,饮食,n,2008-1-1 10:00:00,user1\r\n"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->stored, 1);
    const auto rows = db.newestArticles(QStringLiteral("饮食"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->at(0), (InfoArticle{QStringLiteral("t"), QStringLiteral("u"), QStringLiteral("c"),
                                        QStringLiteral("饮食"), QStringLiteral("n"),
                                        QStringLiteral("2008-01-01 10:00:00"), QStringLiteral("user1")}));
}

TEST(InfoDatabase, StoresMissingFieldsAndUnreadableTimesAsEmptyColumns) {
    InfoHome home;
    InfoDatabase db;
    // The second line's time is no time: it is stored without one and listed after the dated.
    const auto count = StoreInfoReply(
        db,
        QStringLiteral("\r\n9,t,u,c,饮食\r\n10,t2,u2,c,饮食,n,昨天,x\r\n11,t3,u3,c,饮食,n,2008-1-1,x\r\n"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->stored, 3);
    // A line that ends after the type leaves note, time and user empty. Both rows without a time
    // come after the dated one, and the test expects t2, the later line, before t.
    const auto rows = db.newestArticles(QStringLiteral("饮食"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3);
    EXPECT_EQ(rows->at(0).title, QStringLiteral("t3"));
    EXPECT_EQ(rows->at(1),
              (InfoArticle{QStringLiteral("t2"), QStringLiteral("u2"), QStringLiteral("c"),
                           QStringLiteral("饮食"), QStringLiteral("n"), QString(), QStringLiteral("x")}));
    EXPECT_EQ(rows->at(2), (InfoArticle{QStringLiteral("t"), QStringLiteral("u"), QStringLiteral("c"),
                                        QStringLiteral("饮食"), QString(), QString(), QString()}));
}

TEST(InfoDatabase, ARefusedRowIsSkippedAndTheRestStored) {
    InfoHome home;
    InfoDatabase db;
    const InfoArticle first =
        article(QStringLiteral("first"), QStringLiteral("饮食"), QStringLiteral("2008-1-1"));
    ASSERT_TRUE(db.addArticles({first}));
    // The same address again, as the next synchronisation sends it, between two new ones.
    InfoArticle again = first;
    again.title = QStringLiteral("again");
    // The middle row repeats the stored address. It is counted as refused, while the rows before
    // and after it are still stored.
    const auto count = db.addArticles(
        {article(QStringLiteral("a"), QStringLiteral("饮食"), QStringLiteral("2008-1-2")), again,
         article(QStringLiteral("b"), QStringLiteral("饮食"), QStringLiteral("2008-1-3"))});
    ASSERT_TRUE(count);
    EXPECT_EQ(count->stored, 2);
    EXPECT_EQ(count->refused, 1);
    EXPECT_EQ(titles(*db.newestArticles(QStringLiteral("饮食"))),
              (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("first")}));
}

TEST(InfoDatabase, ListsTheNewestHundredOfACategoryNewestFirst) {
    InfoHome home;
    InfoDatabase db;
    // Dates without zero padding, so the order of the texts as sent is not the time order.
    QList<InfoArticle> batch;
    for (int i = 1; i <= 150; ++i) {
        // Steps of seven hours written as yyyy-M-d H:m:s give texts such as "2008-1-2 4:0:0" and
        // "2008-1-10 …", which only sort in time order once normalised.
        const QDateTime t = QDateTime(QDate(2008, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 3600 * 7);
        batch.append(article(QStringLiteral("d%1").arg(i), QStringLiteral("饮食"),
                             t.toString(QStringLiteral("yyyy-M-d H:m:s"))));
    }
    batch.append(article(QStringLiteral("newest of another category"), QStringLiteral("运动"),
                         QStringLiteral("2009-1-1 0:00:00")));
    ASSERT_EQ(db.addArticles(batch)->stored, 151);
    // The spaces around the category are ignored. Only the newest 100 of the 150 rows come back,
    // d150 down to d51, and the 2009 运动 row is left out although it is newer.
    const auto rows = db.newestArticles(QStringLiteral(" 饮食 "));
    ASSERT_TRUE(rows);
    QStringList expected;
    for (int i = 150; i > 50; --i)
        expected << QStringLiteral("d%1").arg(i);
    EXPECT_EQ(titles(*rows), expected);
}

TEST(InfoDatabase, ThePersonalListLeavesOutOtherUsersEvenWhenNewer) {
    InfoHome home;
    InfoDatabase db;
    ASSERT_TRUE(db.addArticles({article(QStringLiteral("mine old"), QStringLiteral("运动"),
                                        QStringLiteral("2008-1-1"), QStringLiteral("me")),
                                article(QStringLiteral("theirs new"), QStringLiteral("运动"),
                                        QStringLiteral("2009-1-1"), QStringLiteral("you")),
                                article(QStringLiteral("mine new"), QStringLiteral("运动"),
                                        QStringLiteral("2008-6-1"), QStringLiteral("me")),
                                article(QStringLiteral("mine elsewhere"), QStringLiteral("药物"),
                                        QStringLiteral("2010-1-1"), QStringLiteral("me"))}));
    // With a user, only that user's rows of the category come back, newest first. Without one, the
    // newer row of "you" leads.
    EXPECT_EQ(titles(*db.newestArticles(QStringLiteral("运动"), QStringLiteral("me"))),
              (QStringList{QStringLiteral("mine new"), QStringLiteral("mine old")}));
    EXPECT_EQ(
        titles(*db.newestArticles(QStringLiteral("运动"))),
        (QStringList{QStringLiteral("theirs new"), QStringLiteral("mine new"), QStringLiteral("mine old")}));
}

TEST(InfoDatabase, AQuoteInAValueIsStoredAndMatchedAsItself) {
    InfoHome home;
    InfoDatabase db;
    // Quotes in the category, user, title and address are stored and matched as plain characters.
    const QString type = QStringLiteral("饮'食");
    const QString user = QStringLiteral("o'neil");
    InfoArticle a = article(QStringLiteral("it's"), type, QStringLiteral("2008-1-1"), user);
    a.url = QStringLiteral("http://example.com/?q='x'");
    ASSERT_EQ(db.addArticles(
                    {a, article(QStringLiteral("other"), QStringLiteral("饮食"), QStringLiteral("2008-1-1"))})
                  ->stored,
              2);
    // Only the time changes on storing, to its padded form with 00:00:00 added.
    EXPECT_EQ(*db.newestArticles(type), QList<InfoArticle>({[&] {
        InfoArticle stored = a;
        stored.insertTime = QStringLiteral("2008-01-01 00:00:00");
        return stored;
    }()}));
    EXPECT_EQ(titles(*db.newestArticles(type, user)), QStringList{QStringLiteral("it's")});
    EXPECT_TRUE(*db.hasArticles(type));
    EXPECT_TRUE(*db.ownsArticle(a.url, user));
    // A value written to widen the statement matches nothing.
    const QString widen = QStringLiteral("x' or '1'='1");
    EXPECT_TRUE(db.newestArticles(widen)->isEmpty());
    EXPECT_TRUE(db.newestArticles(QStringLiteral("饮食"), widen)->isEmpty());
    EXPECT_FALSE(*db.hasArticles(widen));
    EXPECT_FALSE(*db.ownsArticle(widen, widen));
    // ownsArticle holds only when the address and the user match together, so the right address
    // with another user gives false.
    EXPECT_FALSE(*db.ownsArticle(a.url, QStringLiteral("user1")));
}

TEST(InfoDatabase, TheShippedFileHoldsTheThreeCategoriesInNameOrder) {
    InfoHome home;
    InfoDatabase db;
    // The order 药物, 运动, 饮食 is the order of the first characters' code points: U+836F, U+8FD0,
    // U+996E. The file has no 饮食 articles.
    const auto names = db.categories();
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (QStringList{QStringLiteral("药物"), QStringLiteral("运动"), QStringLiteral("饮食")}));
    EXPECT_FALSE(*db.hasArticles(QStringLiteral("饮食")));
}

TEST(InfoDatabase, AMissingOrDamagedFileGivesNothingAndSaysWhyOnce) {
    struct Case {
        const char *what;
        std::optional<QByteArray> bytes; // nothing: no file at all
        const char *reason;
    };
    // The empty-file case gives the damaged message rather than the missing one: the file opens as
    // a database but has no tables.
    const Case cases[] = {
        {"missing", std::nullopt, "找不到资讯数据库文件"},
        {"not a database", QByteArray("this is not a database, just some text\n").repeated(40),
         "已损坏或无法读取"},
        {"an empty file: a database without the tables", QByteArray(), "已损坏或无法读取"},
    };
    for (const Case &c : cases) {
        // Unlike InfoHome in the other tests, TempHome starts with no database file, so only the
        // bytes written here are present.
        TempHome home;
        InfoDatabase db;
        if (c.bytes)
            home.write(InfoDatabase::fileName(), *c.bytes);
        EXPECT_FALSE(db.addArticles({article(QStringLiteral("t"), QStringLiteral("饮食"), {})})) << c.what;
        EXPECT_FALSE(db.newestArticles(QStringLiteral("饮食"))) << c.what;
        EXPECT_FALSE(db.newestArticles(QStringLiteral("饮食"), QStringLiteral("me"))) << c.what;
        EXPECT_FALSE(db.categories()) << c.what;
        EXPECT_FALSE(db.hasArticles(QStringLiteral("饮食"))) << c.what;
        EXPECT_FALSE(db.ownsArticle(QStringLiteral("u"), QStringLiteral("me"))) << c.what;
        EXPECT_TRUE(db.lastError().contains(QString::fromUtf8(c.reason)))
            << c.what << db.lastError().toStdString();
        // The program never makes the file itself.
        EXPECT_EQ(home.exists(InfoDatabase::fileName()), c.bytes.has_value()) << c.what;

        ScriptedDialogs dialogs;
        // The first report shows one dialog, whose text starts with lastError. The second report
        // shows nothing and returns false.
        EXPECT_TRUE(db.reportFailureOnce(dialogs));
        EXPECT_FALSE(db.reportFailureOnce(dialogs));
        ASSERT_EQ(dialogs.boxes.size(), 1) << c.what;
        EXPECT_TRUE(dialogs.last().text.startsWith(db.lastError())) << c.what;
    }
}

} // namespace
