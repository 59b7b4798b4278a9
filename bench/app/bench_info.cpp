// The information feed against a plain SQLite program doing the same work:
// storing a 10,000-article reply, and listing the newest 100 of a category
// out of 1,000,000 articles (the page statement, and the whole page written).
#include "info/HomePage.h"
#include "info/InfoDatabase.h"
#include "info/InfoFeed.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <string>
#include <vector>

using namespace radirivo;

namespace {

// Articles cycle through these three categories by i % 3, so each holds about a third of the
// million; the page benchmarks always ask for the first one.
const std::array<QString, 3> kCategories = {QStringLiteral("饮食"), QStringLiteral("运动"),
                                            QStringLiteral("药物")};
// Only the 20 extra articles in millionArticles carry this user; generated articles are user0 to
// user49, so the personal query finds few rows among a million.
const QString kFewUser = QStringLiteral("rare");

// Article i as the service writes it: unpadded times, a Chinese title of 14 characters.
QString articleLine(int i) {
    // Each of 28 days, then each of 12 months, then each minute, then each of 20 years. Example: i
    // = 0 gives 2000-1-1 0:0:0 and i = 28 gives 2000-2-1 0:0:0. Each further 336 articles move one
    // minute on, and the year changes every 483,840 articles, so a million articles span 2000 to
    // 2002.
    const int day = i % 28 + 1;
    const int month = (i / 28) % 12 + 1;
    const int year = 2000 + i / (28 * 12 * 24 * 60) % 20;
    const int minute = i / (28 * 12) % (24 * 60);
    return QStringLiteral("%1,糖尿病患者饮食控制要点第%1篇,http://example.cn/a/%1.html,内容,%2,备注,%3-%4-%5 "
                          "%6:%7:0,user%8")
        .arg(i)
        .arg(kCategories[size_t(i % 3)])
        .arg(year)
        .arg(month)
        .arg(day)
        .arg(minute / 60)
        .arg(minute % 60)
        .arg(i % 50);
}

// The reply begins with CRLF and ends each article line with CRLF. A nonzero first lets successive
// batches continue the numbering, so titles and URLs stay distinct across batches.
QString replyOf(int articles, int first = 0) {
    QString text = QStringLiteral("\r\n");
    for (int i = first; i < first + articles; ++i)
        text += articleLine(i) + QStringLiteral("\r\n");
    return text;
}

// A fresh copy of the shipped database in dir.
QString freshDatabase(const QTemporaryDir &dir) {
    // QFile::copy will not replace an existing file, so any earlier copy is removed first.
    const QString path = dir.filePath(InfoDatabase::fileName());
    QFile::remove(path);
    QFile::copy(QStringLiteral(RADIRIVO_INFO_DB_TEMPLATE), path);
    // Gives the owner write access whatever mode the copy carries, since every use writes into it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// Copying and opening the database are left out of the timing, but its destruction at the end of
// each iteration falls inside it. A null count, or fewer stored than sent, marks the run as
// failed.
void BM_StoreInfoReply(benchmark::State &state) {
    QTemporaryDir dir;
    const QString reply = replyOf(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        InfoDatabase db(freshDatabase(dir));
        state.ResumeTiming();
        const auto count = StoreInfoReply(db, reply);
        if (!count || count->stored != state.range(0))
            state.SkipWithError("not all stored");
    }
}
BENCHMARK(BM_StoreInfoReply)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor: the same rows, already split, inserted with the SQLite library in one transaction.
void BM_StoreFloorSqlite(benchmark::State &state) {
    QTemporaryDir dir;
    // Splitting happens once, before timing. Field 0 is the number i and fields 1 to 7 are title
    // through user, in the order of the insert's seven columns.
    std::vector<std::array<std::string, 7>> rows;
    for (int i = 0; i < state.range(0); ++i) {
        const QStringList f = articleLine(i).split(QLatin1Char(','));
        std::array<std::string, 7> row;
        for (size_t k = 0; k < 7; ++k)
            row[k] = f.at(qsizetype(k + 1)).toStdString();
        rows.push_back(std::move(row));
    }
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = freshDatabase(dir).toStdString();
        state.ResumeTiming();
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // All rows go in one transaction, so only the final commit writes the journal.
        sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db,
                           "insert into info (title, URL, content, type, note, InsertTime, fUser) "
                           "values (?, ?, ?, ?, ?, ?, ?)",
                           -1, &st, nullptr);
        for (const auto &row : rows) {
            for (int k = 0; k < 7; ++k)
                sqlite3_bind_text(st, k + 1, row[size_t(k)].data(), int(row[size_t(k)].size()),
                                  SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            // Resetting lets the same prepared statement take the next row's bindings.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}
BENCHMARK(BM_StoreFloorSqlite)->Arg(10000)->Unit(benchmark::kMillisecond);

// A database of a million articles, made once: a few of one user's among them.
const QTemporaryDir &millionArticles() {
    // The directory and flag are function statics, so the million-row database is built once per
    // process and shared by the three page benchmarks.
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        InfoDatabase db(freshDatabase(dir));
        constexpr int batch = 50000;
        // Twenty batches of 50,000. Each reply is parsed and stored separately to keep each text
        // moderate.
        for (int first = 0; first < 1000000; first += batch)
            db.addArticles(ParseInfoArticles(replyOf(batch, first)));
        // Twenty articles of kFewUser, all in the first category, dated 2001-1-1 to 2001-1-20 at
        // 1:00. Only this batch's result is checked.
        QList<InfoArticle> rare;
        for (int i = 0; i < 20; ++i)
            rare.append({QStringLiteral("少见%1").arg(i),
                         QStringLiteral("http://rare.cn/%1").arg(i),
                         {},
                         kCategories[0],
                         {},
                         QStringLiteral("2001-1-%1 1:00:00").arg(i + 1),
                         kFewUser});
        if (!db.addArticles(rare))
            qFatal("cannot store: %s", qPrintable(db.lastError()));
    }
    return dir;
}

void BM_BuildHomePage(benchmark::State &state) {
    const QTemporaryDir &dir = millionArticles();
    InfoDatabase db(dir.filePath(InfoDatabase::fileName()));
    // A range of 1 asks for kFewUser's page and 0 for the page of all users.
    const std::optional<QString> user = state.range(0) ? std::optional(kFewUser) : std::nullopt;
    const QString page = dir.filePath(homePageFileName());
    for (auto _ : state) {
        // Each iteration writes the whole page again over the same file.
        if (BuildHomePage(db, kCategories[0], user, page) != HomePageResult::Written)
            state.SkipWithError("no page");
    }
}
BENCHMARK(BM_BuildHomePage)->ArgName("personal")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The page statement alone, through the database class.
void BM_NewestArticles(benchmark::State &state) {
    const QTemporaryDir &dir = millionArticles();
    InfoDatabase db(dir.filePath(InfoDatabase::fileName()));
    const std::optional<QString> user = state.range(0) ? std::optional(kFewUser) : std::nullopt;
    for (auto _ : state) {
        const auto rows = db.newestArticles(kCategories[0], user);
        if (!rows || rows->isEmpty())
            state.SkipWithError(rows ? "no rows" : qPrintable(db.lastError()));
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_NewestArticles)->ArgName("personal")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor: open, the same query, read the four shown columns of each row, close.
void BM_NewestFloorSqlite(benchmark::State &state) {
    const QTemporaryDir &dir = millionArticles();
    const std::string path = dir.filePath(InfoDatabase::fileName()).toStdString();
    const std::string category = kCategories[0].toStdString();
    const std::string user = kFewUser.toStdString();
    // The second sort key breaks ties between equal times in favour of the later inserted row. In
    // the personal query the user is parameter 1 and the category parameter 2, hence k below.
    const char *sql = state.range(0)
                          ? "select title, URL, InsertTime, fUser from info where fUser = ? and type = ? "
                            "order by InsertTime desc, rowid desc limit 100"
                          : "select title, URL, InsertTime, fUser from info where type = ? "
                            "order by InsertTime desc, rowid desc limit 100";
    for (auto _ : state) {
        sqlite3 *db = nullptr;
        // Opening and closing sit inside the loop, as the benchmark's comment says the floor
        // opens, queries and closes each time.
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        int k = 1;
        if (state.range(0))
            sqlite3_bind_text(st, k++, user.data(), int(user.size()), SQLITE_STATIC);
        sqlite3_bind_text(st, k, category.data(), int(category.size()), SQLITE_STATIC);
        size_t bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < 4; ++c)
                bytes += size_t(sqlite3_column_bytes(st, c)) + (sqlite3_column_text(st, c) ? 1 : 0);
        }
        benchmark::DoNotOptimize(bytes);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
}
BENCHMARK(BM_NewestFloorSqlite)->ArgName("personal")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // The SQL driver is a plugin, found through the application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
