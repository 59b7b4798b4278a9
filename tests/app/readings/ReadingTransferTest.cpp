/*
 * Tests CSV export and import of both series through ReadingExport and ReadingImport, over a
 * temporary folder with ScriptedDialogs capturing messages. Import reads a CSV and builds a plan
 * for each series: offered rows, additions, duplicates and rows outside the meter's range. A
 * confirm hook then adjusts which CSV lines are included and where unlabelled rows go, and the
 * ticked rows are appended to the series files. The fixture's import helper wires the path and
 * confirm hooks and counts previews, so tests can decline, retarget or tick rows.
 */
#include "readings/ReadingTransfer.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace radirivo;
using radirivo::test::gbk;

namespace {

const QString H = QStringLiteral("时间;检测值");
// Out of date order, a repeated reading, figures as typed.
const QString fastingText = H + "||2024-03-05;5.6||2024-03-01;6.10||2024-03-05;5.6||2024-03-07;12";
const QString postMealText = H + "||2024-03-05;8.1||2024-03-06;.5";

class ReadingTransfer : public ::testing::Test {
protected:
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    ReadingStore store{dialogs, home.path()};
    // Counts calls of the confirm hook, that is, how many previews were shown.
    int previews = 0;
    bool tickEverything = false; // in the preview, as a user restoring every reading would

    void put(const QString &fasting, const QString &postMeal) {
        home.write("BeforEate.txt", gbk(fasting));
        home.write("AfterEate.txt", gbk(postMeal));
    }
    QString writeCsv(const QByteArray &bytes) {
        home.write("in.csv", bytes);
        return home.file("in.csv");
    }
    bool import(const QString &path, bool confirm, SeriesKind unlabelled = SeriesKind::Fasting) {
        ReadingImport importer(dialogs, store);
        // The lambdas capture by reference and run only inside importer.run(), while path, confirm
        // and unlabelled are still alive.
        importer.askPath = [&] { return path; };
        // The hook receives the importer itself; setIncluded takes the CSV line number of each
        // offered row, keeping its current tick or forcing it on.
        importer.confirm = [&](ReadingImport &shown) {
            ++previews;
            shown.unlabelledTarget = unlabelled;
            for (const SeriesKind kind : {SeriesKind::Fasting, SeriesKind::PostMeal})
                for (const CsvReading &row : shown.plan(kind).offered)
                    shown.setIncluded(row.line, shown.included(row.line) || tickEverything);
            return confirm;
        };
        return importer.run();
    }
    bool exportTo(const QString &path) {
        ReadingExport exporter(dialogs, store);
        exporter.askPath = [&] { return path; };
        return exporter.run();
    }
};

TEST_F(ReadingTransfer, ExportThenImportIntoEmptySeriesGivesTheSameFiles) {
    put(fastingText, postMealText);
    // The export writes all 6 readings of both series. Once the files are reset to their headers,
    // importing that CSV must reproduce both files byte for byte, out-of-order dates and the
    // repeat included.
    ASSERT_TRUE(exportTo(home.file("out.csv")));
    EXPECT_EQ(dialogs.texts(), QStringList{"已导出6条血糖记录到文件：" + home.file("out.csv")});

    put(H, H);
    dialogs.clear();
    tickEverything = true; // .5 lies beyond the meter's range and starts unticked
    ASSERT_TRUE(import(home.file("out.csv"), true));
    EXPECT_EQ(home.read("BeforEate.txt"), gbk(fastingText));
    EXPECT_EQ(home.read("AfterEate.txt"), gbk(postMealText));
    EXPECT_EQ(dialogs.texts(), QStringList{"导入完成：空腹血糖4条，餐后2小时血糖2条"});

    // A second import finds every row already there and adds nothing.
    ReadingImport again(dialogs, store);
    // read alone builds the plan, without confirm or apply; every row now matches one already in
    // the series.
    ASSERT_TRUE(again.read(home.file("out.csv")));
    EXPECT_FALSE(again.hasAnythingToAdd());
    EXPECT_EQ(again.plan(SeriesKind::Fasting).duplicates, 4);
    EXPECT_EQ(again.plan(SeriesKind::PostMeal).duplicates, 2);
}

TEST_F(ReadingTransfer, DuplicatesAreTheSameNumberOnTheSameDateAndSkippedAsOftenAsTheSeriesHoldsThem) {
    put(H + "||2024-03-05;6||2024-03-06;5.6||2024-03-08;.5", H + "||2024-03-06;9");
    const QString path = writeCsv(QStringLiteral("日期,类别,检测值\n"
                                                 "2024-03-05,空腹,6.00\n" // 6 is there
                                                 "2024-03-06,空腹,5.60\n" // 5.6 is there
                                                 "2024-03-06,空腹,5.6\n"  // a second one is new
                                                 "2024-03-07,空腹,6\n"    // another date
                                                 "2024-03-08,空腹,0.50\n" // .5 is there
                                                 "2024-03-06,餐后2小时,9.0\n")
                                      .toUtf8());
    ReadingImport importer(dialogs, store);
    // Matching compares numbers on the same date, so 6.00 equals 6 and 0.50 equals .5. Each
    // existing reading absorbs at most one import row, which is why the second 5.6 on the 6th is
    // added.
    ASSERT_TRUE(importer.read(path));
    const auto fasting = importer.plan(SeriesKind::Fasting);
    EXPECT_EQ(fasting.added, (QList<GlucoseReading>{{"2024-03-06", "5.6"}, {"2024-03-07", "6"}}));
    EXPECT_EQ(fasting.duplicates, 3);
    EXPECT_EQ(importer.plan(SeriesKind::PostMeal).duplicates, 1);
    // apply appends the added rows after the existing ones, in CSV order and as typed; the
    // post-meal file gains nothing and stays unchanged.
    ASSERT_TRUE(importer.apply());
    EXPECT_EQ(home.read("BeforEate.txt"),
              gbk(H + "||2024-03-05;6||2024-03-06;5.6||2024-03-08;.5||2024-03-06;5.6||2024-03-07;6"));
    EXPECT_EQ(home.read("AfterEate.txt"), gbk(H + "||2024-03-06;9"));
}

TEST_F(ReadingTransfer, RowsBeyondTheMetersRangeStartLeftOutAndAnyRowCanBe) {
    put(H, H);
    const QString path = writeCsv(QStringLiteral("日期,类别,检测值\n"
                                                 "2024-03-05,空腹,5.6\n"
                                                 "2024-03-06,空腹,120\n"
                                                 "2024-03-07,空腹,0.5\n"
                                                 "2024-03-07,餐后2小时,8\n")
                                      .toUtf8());
    ReadingImport importer(dialogs, store);
    ASSERT_TRUE(importer.read(path));
    auto fasting = importer.plan(SeriesKind::Fasting);
    EXPECT_EQ(fasting.offered.size(), 3);
    EXPECT_EQ(fasting.added, (QList<GlucoseReading>{{"2024-03-05", "5.6"}}));
    // 120 and 0.5 are outside the meter's range and start unticked, so both also count as left
    // out.
    EXPECT_EQ(fasting.outsideMeterRange, 2);
    EXPECT_EQ(fasting.leftOut, 2);
    EXPECT_FALSE(importer.included(3));

    importer.setIncluded(4, true); // the user checked 0.5 and keeps it
    importer.setIncluded(5, false);
    fasting = importer.plan(SeriesKind::Fasting);
    EXPECT_EQ(fasting.added, (QList<GlucoseReading>{{"2024-03-05", "5.6"}, {"2024-03-07", "0.5"}}));
    EXPECT_TRUE(importer.plan(SeriesKind::PostMeal).added.isEmpty());
    ASSERT_TRUE(importer.apply());
    EXPECT_EQ(home.read("BeforEate.txt"), gbk(H + "||2024-03-05;5.6||2024-03-07;0.5"));
    EXPECT_EQ(home.read("AfterEate.txt"), gbk(H)) << "a series with nothing ticked is not written";

    // Nothing ticked at all leaves nothing to import.
    importer.setIncluded(2, false);
    importer.setIncluded(4, false);
    EXPECT_FALSE(importer.hasAnythingToAdd());
}

TEST_F(ReadingTransfer, NothingIsWrittenUnlessTheUserConfirms) {
    put(fastingText, postMealText);
    // A CSV without a header row, holding a date and a value, is still read; its rows carry no
    // kind.
    const QString path = writeCsv("2024-04-01,6.0\n2024-04-02,6.5\n");
    // Declining after the preview writes nothing and shows no box.
    EXPECT_FALSE(import(path, false));
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(home.read("BeforEate.txt"), gbk(fastingText));
    EXPECT_EQ(home.read("AfterEate.txt"), gbk(postMealText));
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    // Rows without a kind go where the preview says.
    ASSERT_TRUE(import(path, true, SeriesKind::PostMeal));
    EXPECT_EQ(home.read("BeforEate.txt"), gbk(fastingText));
    EXPECT_EQ(home.read("AfterEate.txt"), gbk(postMealText + "||2024-04-01;6.0||2024-04-02;6.5"));
}

TEST_F(ReadingTransfer, FailuresAreToldAndLeaveTheSeriesAsTheyWere) {
    put(fastingText, postMealText);
    // A file that cannot be read, and one with no columns of readings: no preview.
    EXPECT_FALSE(import(home.file("missing.csv"), true));
    EXPECT_TRUE(dialogs.last().text.startsWith("无法读取文件：")) << dialogs.last().text.toStdString();
    EXPECT_FALSE(import(writeCsv("姓名\n张三\n"), true));
    EXPECT_EQ(dialogs.last().text, "无法导入：无法识别文件的列：需要日期和检测值两列");
    EXPECT_EQ(previews, 0);

    // A series that gains readings must exist: nothing at all is written then,
    // not even to the series that could be.
    QFile::remove(home.file("AfterEate.txt"));
    dialogs.clear();
    EXPECT_FALSE(import(writeCsv("日期,类别,检测值\n2024-04-01,空腹,6\n2024-04-01,餐后,9\n"), true));
    EXPECT_EQ(dialogs.texts().last(), "没有导入任何记录");
    EXPECT_EQ(home.read("BeforEate.txt"), gbk(fastingText));
    EXPECT_FALSE(home.exists("AfterEate.txt"));
    // One that gains none may be missing.
    dialogs.clear();
    EXPECT_TRUE(import(writeCsv("日期,类别,检测值\n2024-04-01,空腹,6\n"), true));
    EXPECT_EQ(home.read("BeforEate.txt"), gbk(fastingText + "||2024-04-01;6"));

    // An export that cannot be written tells why and leaves no file.
    dialogs.clear();
    // The folder does not exist, so the export fails with one box and no file.
    EXPECT_FALSE(exportTo(home.file("no/such/folder/out.csv")));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_TRUE(dialogs.last().text.startsWith("导出失败：")) << dialogs.last().text.toStdString();
}

} // namespace
