/*
 * Drives ReadingStore over a temporary home folder, with ScriptedDialogs recording each message
 * box instead of showing it. Each series file is GBK text: a header record, then records split by
 * "||", each a date and a value split by ";". Store methods either parse that text into GridRows,
 * or rewrite the file and rebuild the rows from it. In GridRows, row 0 is the header and later
 * rows are numbered readings. Failures must leave the file byte-for-byte as it was and tell the
 * user why in a box.
 */
#include "readings/ReadingStore.h"
#include "readings/SeriesGridModel.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <QDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace radirivo;
using radirivo::test::gbk;

namespace {

// The header record of every series file; the tests build file contents as H followed by records.
const QString H = QStringLiteral("时间;检测值");
using RemoveResult = radirivo::ReadingStore::RemoveResult;

// Each test gets a fresh folder and a fresh dialog recorder; store is declared after both members,
// so it is constructed with them already in place.
class ReadingStore : public ::testing::Test {
protected:
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    radirivo::ReadingStore store{dialogs, home.path()};

    // put encodes text as GBK, as the store's files are stored; bytes returns the raw file for
    // byte-exact comparison.
    void put(SeriesKind kind, const QString &text) { home.write(seriesFileName(kind), gbk(text)); }
    QByteArray bytes(SeriesKind kind) const { return home.read(seriesFileName(kind)); }
    QStringList folderEntries() const { return QDir(home.path()).entryList(QDir::Files); }
};

TEST_F(ReadingStore, HeaderIsTheElevenGbkBytes) {
    // Pins the header to its exact encoded bytes, so a change in codec or header text shows up
    // here first.
    EXPECT_EQ(gbk(seriesHeader()), QByteArray::fromHex("cab1bce43bbcecb2e2d6b5"));
}

TEST_F(ReadingStore, AppendWritesExactBytesAndRebuildsRows) {
    struct Case {
        const char *name;
        QByteArray before;
        QString date, value;
        QByteArray after;
        int readings;
    } cases[] = {
        {"header only", gbk(H), "2024-03-05", "5.6", gbk(H + "||2024-03-05;5.6"), 1},
        {"after a reading", gbk(H + "||2024-03-05;5.6"), "2024-03-06", "6.2",
         gbk(H + "||2024-03-05;5.6||2024-03-06;6.2"), 2},
        // A zero-byte file gets no header; the empty first record counts as one.
        {"zero bytes", QByteArray(), "2024-03-05", "5.6", QByteArray("||2024-03-05;5.6"), 1},
        // The loaded text is appended to as it stands, trailing blanks included.
        {"trailing blank kept", gbk(H + "||2024-03-05;5.6 "), "2024-03-07", "7",
         gbk(H + "||2024-03-05;5.6 ||2024-03-07;7"), 2},
        {"non-ASCII value", gbk(H), "2024-03-05", QStringLiteral("偏高"),
         gbk(H + QStringLiteral("||2024-03-05;偏高")), 1},
    };
    // The same file is overwritten for each case; rows.back() is the appended reading, numbered by
    // its position among the readings.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        home.write("BeforEate.txt", c.before);
        GridRows rows;
        // AppendReading appends "||date;value" to the loaded text as it stands and fills rows from
        // the result.
        ASSERT_TRUE(store.AppendReading(SeriesKind::Fasting, c.date, c.value, &rows));
        EXPECT_EQ(bytes(SeriesKind::Fasting), c.after);
        ASSERT_EQ(rows.readingCount(), c.readings);
        EXPECT_EQ(rows.rows.back()[0], QString::number(c.readings));
        EXPECT_EQ(rows.rows.back()[1], c.date);
        EXPECT_EQ(rows.rows.back()[2], c.value);
    }
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    // A file never written reads back as TempHome's marker, which shows the post-meal file was not
    // created.
    EXPECT_EQ(bytes(SeriesKind::PostMeal), QByteArray("<missing>")) << "the other series is never touched";
}

TEST_F(ReadingStore, ParseToRowsFillsNumberedRowsInFileOrder) {
    GridRows rows;
    // Blanks around the whole text are trimmed before splitting, so the last value is "6", not "6
    // ". Row 0 gets the header fields with an empty number cell.
    ASSERT_TRUE(store.ParseToRows("  " + H + "||2024-03-09;7.1||2024-03-01;5.0;extra||2024-03-05;6 ", rows));
    ASSERT_EQ(rows.rows.size(), 4);
    EXPECT_EQ(rows.rows[0], (std::array<QString, 3>{"", "时间", "检测值"}));
    EXPECT_EQ(rows.rows[1], (std::array<QString, 3>{"1", "2024-03-09", "7.1"}));
    EXPECT_EQ(rows.rows[2], (std::array<QString, 3>{"2", "2024-03-01", "5.0"}))
        << "fields after the value are dropped";
    EXPECT_EQ(rows.rows[3], (std::array<QString, 3>{"3", "2024-03-05", "6"}));

    GridRows headerOnly;
    // A header with no "||" gives the header row alone and no readings.
    ASSERT_TRUE(store.ParseToRows(H, headerOnly));
    EXPECT_EQ(headerOnly.readingCount(), 0);
}

TEST_F(ReadingStore, ParseSplitsAtDoubleBarsFromTheLeft) {
    // "|||" is one separator followed by a record that starts with "|".
    GridRows rows;
    // Splitting from the left takes the first two bars of "|||" as the separator, leaving the
    // third at the start of the next date.
    ASSERT_TRUE(store.ParseToRows(H + "||2024-03-05;5.6|||2024-03-06;6.1", rows));
    ASSERT_EQ(rows.readingCount(), 2);
    EXPECT_EQ(rows.rows[2], (std::array<QString, 3>{"2", "|2024-03-06", "6.1"}));
}

TEST_F(ReadingStore, ParseIntoAFilledGridGivesWhatAFreshGridGets) {
    // A grid is rebuilt in place after every change; nothing of what it
    // showed before may survive into the new rows.
    const QString a = H + "||2024-03-01;5.1||2024-03-02;5.2||2024-03-03;5.3";
    const QString pairs[][2] = {
        {a, H + "||2024-03-01;5.1"},                                 // shorter
        {H + "||2024-03-01;5.1", a},                                 // longer
        {a, H + "||2024-03-01;5.1||2024-03-02;9.9||2024-03-03;5.3"}, // one value changed
        {a, H + "||2024-03-02;5.2||2024-03-03;5.3"},                 // first removed
        {a, H + "||2024-03-01;5.1||broken||2024-03-03;5.3"},         // bad record
        {H + "||2024-03-01;5.1||broken||2024-03-03;5.3", a},         // and back
    };
    for (const auto &pair : pairs) {
        SCOPED_TRACE(pair[1].toStdString());
        GridRows reused, fresh;
        parseToRowsAt(pair[0], reused);
        const GridRows shown = reused; // the page keeps its copy while the grid is rebuilt
        // parseToRowsAt returns an int that must match between the reused and the fresh grid;
        // comparing whole GridRows catches any cell left over from before.
        const int bad = parseToRowsAt(pair[1], reused);
        EXPECT_EQ(bad, parseToRowsAt(pair[1], fresh));
        EXPECT_EQ(reused, fresh);
        GridRows again;
        parseToRowsAt(pair[0], again);
        EXPECT_EQ(shown, again) << "the copy the page holds is untouched";
    }
}

TEST_F(ReadingStore, BlankTextLeavesRowsAsTheyWere) {
    GridRows rows;
    store.ParseToRows(H + "||2024-03-05;5.6", rows);
    const GridRows before = rows;
    // Whitespace-only text returns true and leaves the rows exactly as they were, instead of
    // clearing them.
    EXPECT_TRUE(store.ParseToRows("   ", rows));
    EXPECT_EQ(rows, before);
}

TEST_F(ReadingStore, RecordWithoutSeparatorStopsTheParseWithAMessage) {
    GridRows rows;
    // Record 2, "broken", has no ";", so the parse stops there, returns false and shows one box
    // whose text names that record's number.
    EXPECT_FALSE(store.ParseToRows(H + "||2024-03-05;5.6||broken||2024-03-07;6.0", rows));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_TRUE(dialogs.last().text.contains("2")) << dialogs.last().text.toStdString();
    // The grid is still sized for every record (header plus 3), but only the rows before the bad
    // record are filled.
    ASSERT_EQ(rows.rows.size(), 4);
    EXPECT_EQ(rows.rows[1][2], "5.6");
    EXPECT_TRUE(rows.rows[2][1].isEmpty());
    EXPECT_TRUE(rows.rows[3][1].isEmpty()) << "rows after the bad record stay unfilled";
}

TEST_F(ReadingStore, RowsToTextRebuildsHeaderFirstWithoutTrailingSeparator) {
    GridRows rows;
    store.ParseToRows(H + "||2024-03-05;5.6||2024-03-06;6.2", rows);
    // RowsToText joins the header and the rows with "||" and adds none at the end; empty GridRows
    // give the header alone.
    EXPECT_EQ(RowsToText(rows), H + "||2024-03-05;5.6||2024-03-06;6.2");
    EXPECT_EQ(RowsToText(GridRows{}), H);
}

TEST_F(ReadingStore, ReplaceKeepsPositionAndRebuildsTheFile) {
    put(SeriesKind::PostMeal, H + "||2024-03-01;7.0||2024-03-02;8.0||2024-03-03;9.0");
    GridRows rows;
    // n counts readings from 1, so 2 is the middle record; the new date does not move it.
    ASSERT_TRUE(store.ReplaceReadingAt(SeriesKind::PostMeal, 2, "2024-02-28", "6.5", &rows));
    EXPECT_EQ(bytes(SeriesKind::PostMeal), gbk(H + "||2024-03-01;7.0||2024-02-28;6.5||2024-03-03;9.0"));
    EXPECT_EQ(rows.rows[2][1], "2024-02-28");
}

TEST_F(ReadingStore, ReplaceRefusesWhatWouldLoseOrCorruptReadings) {
    struct Case {
        const char *name;
        QString file;
        int n;
        QString value;
    } cases[] = {
        {"no reading to modify", H, 1, "6.0"},
        {"number past the end", H + "||2024-03-01;7.0", 2, "6.0"},
        // Rebuilding from a grid cut short at the bad record would drop the readings after it.
        {"bad record in the file", H + "||2024-03-01;7.0||oops||2024-03-03;9.0", 1, "6.0"},
        {"value with record separator", H + "||2024-03-01;7.0", 1, "6|5"},
        {"value with field separator", H + "||2024-03-01;7.0", 1, "6;5"},
        // A value ending in "|" (written by hand) would run into the separator before
        // the next record and change it: another reading's date, or a record without ";".
        {"another reading would change", H + "||2024-03-05;5.6|;x||2024-03-06;6.2||2024-03-07;7", 3, "8"},
        {"another reading would break", H + "||2024-03-05;5.6|;x|||1;6.2||2024-03-07;7", 3, "8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put(SeriesKind::Fasting, c.file);
        dialogs.clear();
        // ReplaceReadingAt rebuilds the whole file from the grid. In the "change" case record 1
        // splits into a date, "5.6|" and "x". Rebuilt without "x" it runs into the next "||", and
        // the "|||" re-splits so record 2's date gains a leading "|". Such cases must be refused
        // with a box and no write.
        EXPECT_FALSE(store.ReplaceReadingAt(SeriesKind::Fasting, c.n, "2024-03-09", c.value));
        EXPECT_EQ(bytes(SeriesKind::Fasting), gbk(c.file));
        EXPECT_FALSE(dialogs.boxes.isEmpty()) << "the user is told why";
    }
}

TEST_F(ReadingStore, SeparatorInTypedValueIsAnInputError) {
    put(SeriesKind::Fasting, H);
    // A "||" in the typed value would add a record of its own; it is rejected in an error box, and
    // the file stays unwritten.
    EXPECT_FALSE(store.AppendReading(SeriesKind::Fasting, "2024-03-05", "5.6||2024-01-01;9"));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.last().icon, Dialogs::Icon::Error);
    EXPECT_EQ(dialogs.last().title, "错误提示");
    EXPECT_EQ(bytes(SeriesKind::Fasting), gbk(H));
}

TEST_F(ReadingStore, RemoveTakesTheOneRecordAtItsPlaceWhileItStillHoldsWhatTheGridShowed) {
    struct Case {
        const char *name;
        QString before;
        int n;
        QString date, value;
        RemoveResult result;
        QString after;
    } cases[] = {
        {"the first of twins", H + "||2024-03-05;5.6||2024-03-06;6.0||2024-03-05;5.6", 1, "2024-03-05", "5.6",
         RemoveResult::Removed, H + "||2024-03-06;6.0||2024-03-05;5.6"},
        {"the second of twins", H + "||2024-03-05;5.6||2024-03-06;6.0||2024-03-05;5.6", 3, "2024-03-05",
         "5.6", RemoveResult::Removed, H + "||2024-03-05;5.6||2024-03-06;6.0"},
        {"5.6 leaves 5.65 alone", H + "||2024-03-05;5.65||2024-03-05;5.6", 2, "2024-03-05", "5.6",
         RemoveResult::Removed, H + "||2024-03-05;5.65"},
        // The whole record goes, fields the grid does not show included; blanks round the text stay.
        {"extra fields go with it", "  " + H + "||2024-03-05;5.6;x||2024-03-06;6 ", 1, "2024-03-05", "5.6",
         RemoveResult::Removed, "  " + H + "||2024-03-06;6 "},
        {"the last, as a split sees it", H + "||2024-03-05;5.6|||2024-03-06;6", 2, "|2024-03-06", "6",
         RemoveResult::Removed, H + "||2024-03-05;5.6"},
        // The file changed since the grid was filled: nothing is written.
        {"another reading there now", H + "||2024-03-05;5.65||2024-03-05;5.6", 1, "2024-03-05", "5.6",
         RemoveResult::NotFound, H + "||2024-03-05;5.65||2024-03-05;5.6"},
        {"past the end", H + "||2024-03-05;5.6", 2, "2024-03-05", "5.6", RemoveResult::NotFound,
         H + "||2024-03-05;5.6"},
        {"a row the grid leaves blank", H + "||broken||2024-03-05;5.6", 2, "2024-03-05", "5.6",
         RemoveResult::NotFound, H + "||broken||2024-03-05;5.6"},
        {"header is never removed", H, 0, "时间", "检测值", RemoveResult::NotFound, H},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        put(SeriesKind::Fasting, c.before);
        GridRows rows;
        // The n-th record's date and value are compared as strings with what the grid showed, so
        // 5.6 and 5.65 differ. On a match, only that record and its separator are cut from the raw
        // text. In the blank-row case parsing stops at "broken", so record 2 is never compared,
        // though it would match.
        EXPECT_EQ(store.RemoveReadingAt(SeriesKind::Fasting, c.n, c.date, c.value, &rows), c.result);
        EXPECT_EQ(bytes(SeriesKind::Fasting), gbk(c.after));
        if (c.result == RemoveResult::Removed) {
            // After a removal the returned rows equal a fresh loadRows, so the grid reflects the
            // file, not an edited copy.
            EXPECT_EQ(rows, store.loadRows(SeriesKind::Fasting)) << "the grid is rebuilt from the file";
        }
    }
}

TEST_F(ReadingStore, TextWithoutHeaderForChartAndUpload) {
    put(SeriesKind::Fasting, H);
    // A header-only series comes back as the header text itself, as does a missing file; with
    // readings, the header record and its separator are stripped.
    EXPECT_EQ(store.SeriesTextWithoutHeader(SeriesKind::Fasting), H);
    put(SeriesKind::Fasting, H + "||2024-03-05;5.6||2024-03-06;6.2");
    EXPECT_EQ(store.SeriesTextWithoutHeader(SeriesKind::Fasting), "2024-03-05;5.6||2024-03-06;6.2");
    EXPECT_EQ(store.SeriesTextWithoutHeader(SeriesKind::PostMeal), H) << "a missing file is the empty series";
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(ReadingStore, OpeningAgainOverTheLastGridShowsWhatTheFileHoldsNow) {
    const QString before = H + "||2024-03-01;5.1||2024-03-02;5.2||2024-03-03;5.3";
    for (const QString &now : {QString(), QStringLiteral("   "), H, H + "||2024-03-01;5.1",
                               H + "||2024-03-02;5.2||broken||2024-03-03;5.3"}) {
        SCOPED_TRACE(now.toStdString());
        put(SeriesKind::Fasting, before);
        const GridRows shown = store.loadRows(SeriesKind::Fasting);
        put(SeriesKind::Fasting, now);
        // loadRows can take the grid shown before; the result must equal a fresh load for missing,
        // blank, header-only, shorter and broken contents.
        const GridRows again = store.loadRows(SeriesKind::Fasting, shown);
        EXPECT_EQ(again, store.loadRows(SeriesKind::Fasting));
        // The reading count equals the number of "||" separators, counting the broken record's
        // blank row, and is 0 when there are none.
        EXPECT_EQ(again.readingCount(), now.contains("||") ? now.count("||") : 0);
    }
}

TEST_F(ReadingStore, MissingFileShowsEmptyOnOpenButIsNeverCreated) {
    // Opening a missing file shows an empty grid and no box.
    GridRows rows = store.loadRows(SeriesKind::PostMeal);
    EXPECT_EQ(rows.readingCount(), 0);
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    // Appending to a missing file fails with a box naming the file, and does not create it.
    EXPECT_FALSE(store.AppendReading(SeriesKind::PostMeal, "2024-03-05", "5.6"));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_TRUE(dialogs.last().text.contains("AfterEate.txt")) << dialogs.last().text.toStdString();
    EXPECT_FALSE(home.exists("AfterEate.txt"));
}

TEST_F(ReadingStore, FailedWriteKeepsThePreviousFile) {
    const QString before = H + "||2024-03-05;5.6";
    put(SeriesKind::Fasting, before);
    // A file-size limit makes the write fail the way a full disk does.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    // 8 bytes is less than the 11-byte header alone, so any write of this series fails.
    tiny.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const bool ok = store.AppendReading(SeriesKind::Fasting, "2024-03-06", "6.2");
    // The old limit is restored before any assertion, so a failing check cannot leave the limit in
    // force for later tests.
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_FALSE(ok);
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_TRUE(dialogs.last().text.contains("BeforEate.txt"));
    // The previous bytes are intact, so the original was not truncated before the failed write.
    EXPECT_EQ(bytes(SeriesKind::Fasting), gbk(before));
    EXPECT_EQ(folderEntries(), QStringList{"BeforEate.txt"}) << "no temporary file is left behind";
}

TEST_F(ReadingStore, GridModelFixesTitleRowAndNumberColumn) {
    GridRows rows;
    store.ParseToRows(H + "||2024-03-05;5.6", rows);
    SeriesGridModel model;
    model.setRows(rows);
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "时间");
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), "5.6");
    // Row 0 holds the titles and column 0 the numbers; neither can be selected, while data cells
    // can.
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsSelectable);
    EXPECT_FALSE(model.flags(model.index(1, 0)) & Qt::ItemIsSelectable);
    EXPECT_TRUE(model.flags(model.index(1, 1)) & Qt::ItemIsSelectable);
}

} // namespace
