/*
 * Renders the clinic report sheet to a PDF in a temporary home, turns it back into text with the
 * pdftotext tool, and checks that the expected lines appear. The fixture builds a ReadingStore
 * over that home and a ReportPage whose clock is fixed. Periods such as the last 7 or 30 days
 * therefore end on a known day, and SetUp gives the page a fixed account name. Each test writes
 * GBK series files, picks report.period and calls sheetText. The last test checks
 * ClinicSheet::fitTable directly, without printing.
 */
#include "readings/ClinicSheet.h"
#include "accounts/Settings.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace radirivo;
using radirivo::test::gbk;

namespace {

const QString H = QStringLiteral("时间;检测值");

class ClinicSheet : public ::testing::Test {
protected:
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    ReadingStore store{dialogs, home.path()};
    // A fixed time makes the period bounds and the print date on the sheet repeatable.
    FixedClock clock{QDateTime(QDate(2024, 3, 30), QTime(9, 0))};
    ReportPage report{dialogs, store, clock};

    void SetUp() override {
        // The account comes from a callable; here it always returns the same name.
        report.account = [] { return QStringLiteral("王秀英"); };
    }

    // The page's text as pdftotext lays it out, each run of blanks made one space.
    QString sheetText() {
        const auto content = report.content();
        EXPECT_TRUE(content);
        // Missing content is recorded as a failure and an empty text is returned, so the later
        // line checks fail instead of the test crashing.
        if (!content)
            return {};
        const QString pdf = home.file("sheet.pdf");
        QString why;
        // print reports its reason through why, and that reason is shown alongside the failed
        // expectation.
        EXPECT_TRUE(radirivo::ClinicSheet(*content).print(*pdfFilePrinter(pdf), &why)) << why.toStdString();
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        // Waits up to 30 seconds for pdftotext, which with -layout and the output "-" writes the
        // page text to standard output.
        EXPECT_TRUE(text.waitForFinished(30000));
        EXPECT_EQ(text.exitCode(), 0) << text.readAllStandardError().toStdString();
        QString out = QString::fromUtf8(text.readAllStandardOutput());
        // Collapsing blanks lets the expected lines use single spaces, whatever column widths the
        // layout produced.
        out.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
        return out;
    }
};

TEST_F(ClinicSheet, PageHoldsTheAccountPeriodFiguresAndReadingsOfTheFixture) {
    home.write("BeforEate.txt", gbk(H + "||2024-03-28;5.6||2024-03-29;6.4||2024-03-30;7.0||2024-03-25;6.1"
                                        "||2024-03-20;abc||2024-02-01;5.0"));
    home.write("AfterEate.txt", gbk(H + "||2024-03-30;9.2||2024-03-29;7.6"));
    report.period = ReportPeriod::Last30Days;
    const QString text = sheetText();
    // Fasting counts four readings: the non-numeric one is reported as left out, and the one
    // before the 30-day window is dropped. The mean 25.1/4 = 6.275 shows as 6.3. Three of four
    // (6.1, 6.4, 7.0) are at or above 6.1, giving 75%. In date order, 5.6 breaks the run, so the
    // longest run is 2.
    const QString lines[] = {
        "血糖监测报告",
        "帐号：王秀英",
        "打印日期：2024-03-30",
        "时段：最近30天（2024-03-01 至 2024-03-30）",
        "检测次数 平均值 标准差 变异系数 最低 最高 达到或超过上限 连续超限最多 低于3.9 低于3.0",
        "空腹（上限6.1） 4 6.3 0.59 9.3% 5.6 7.0 3次（75%） 2次 0次（0%） 0次（0%）",
        "餐后2小时（上限7.8） 2 8.4 1.13 13.5% 7.6 9.2 1次（50%） 1次 0次（0%） 0次（0%）",
        "近4周每周平均值 3.3–3.9 3.10–3.16 3.17–3.23 3.24–3.30",
        "空腹血糖 — — — 6.3（4次）",
        "餐后2小时血糖 — — — 8.4（2次）",
        "未计入统计：空腹血糖1条检测值不是数字",
        "空腹血糖走势",
        "正常值上限（<6.1）",
        "餐后2小时血糖走势",
        "正常值上限（<7.8）",
        "日期 空腹 餐后2小时",
        "2024-03-25 6.1↑",
        "2024-03-29 6.4↑ 7.6",
        "2024-03-30 7.0↑ 9.2↑",
    };
    for (const QString &line : lines)
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n---\n" << text.toStdString();
    // A reading outside the period must not reach the table, and with this few dates nothing is
    // reported as left out.
    EXPECT_FALSE(text.contains("2024-02-01")) << "a reading before the period is not listed";
    EXPECT_FALSE(text.contains("未列出"));
}

TEST_F(ClinicSheet, LowsAreMarkedAndCountedAndTheSheetFollowsTheTargetsAndName) {
    const QString previous = ConfigFilePath;
    ConfigFilePath = home.file("config.ini");
    home.write("BeforEate.txt", gbk(H + "||2024-03-26;2.8||2024-03-27;3.5||2024-03-28;6.5"));
    home.write("AfterEate.txt", gbk(H + "||2024-03-27;3.2||2024-03-28;8.0"));
    report.period = ReportPeriod::Last7Days;
    // The same readings are checked under two configs. With the defaults, 2.8 and 3.5 are below
    // 3.9 (2 of 3, 67%). With Low=3.4 only 2.8 is below, and FastingUpper=7 means 6.5 loses its ↑
    // mark. The below-3.0 column stays the same in both, and three days of readings are too few
    // for the 14-day estimate.
    struct Case {
        const char *what;
        QString config;
        QStringList lines;
    } const cases[] = {
        {"the defaults",
         {},
         {"姓名： 帐号：王秀英",
          "检测次数 平均值 标准差 变异系数 最低 最高 达到或超过上限 连续超限最多 低于3.9 低于3.0",
          "空腹（上限6.1） 3 4.3 1.97 46.1% 2.8 6.5 1次（33%） 1次 2次（67%） 1次（33%）",
          "餐后2小时（上限7.8） 2 5.6 3.39 60.6% 3.2 8.0 1次（50%） 1次 1次（50%） 0次（0%）",
          "估算糖化血红蛋白：—（需至少14天的检测记录，现有3天）", "根据指尖血糖检测值估算",
          "正常值上限（<6.1）", "低血糖界限（<3.9）", "达到或超过上限 低于3.9", "↓ 低于3.9",
          "2024-03-26 2.8↓", "2024-03-27 3.5↓ 3.2↓", "2024-03-28 6.5↑ 8.0↑"}},
        {"targets and a name set",
         "[targets]\r\nFastingUpper=7\r\nLow=3.4\r\nPatientName=李桂兰\r\n",
         {"姓名：李桂兰", "低于3.4 低于3.0",
          "空腹（上限7.0） 3 4.3 1.97 46.1% 2.8 6.5 0次（0%） 0次 1次（33%） 1次（33%）",
          "餐后2小时（上限7.8） 2 5.6 3.39 60.6% 3.2 8.0 1次（50%） 1次 1次（50%） 0次（0%）",
          "正常值上限（<7.0）", "低血糖界限（<3.4）", "↓ 低于3.4", "2024-03-27 3.5 3.2↓",
          "2024-03-28 6.5 8.0↑"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Rewriting config.ini each case, even as empty text, keeps one case's targets from
        // carrying into the next.
        home.write("config.ini", gbk(c.config));
        const QString text = sheetText();
        for (const QString &line : c.lines)
            EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n---\n" << text.toStdString();
    }
    ConfigFilePath = previous;
}

// The only fasting reading lies far before the 7-day window and post-meal is empty. Every figure
// is therefore a dash, and the no-data text appears three times.
TEST_F(ClinicSheet, APeriodWithoutReadingsSaysSo) {
    home.write("BeforEate.txt", gbk(H + "||2023-01-01;6"));
    home.write("AfterEate.txt", gbk(H));
    report.period = ReportPeriod::Last7Days;
    const QString text = sheetText();
    EXPECT_TRUE(text.contains("时段：最近7天（2024-03-24 至 2024-03-30）"));
    EXPECT_TRUE(text.contains("空腹（上限6.1） 0 — — — — — — — — —"));
    EXPECT_EQ(text.count("该时段没有检测数据"), 3) << "both charts and the table";
}

TEST_F(ClinicSheet, WhenTheDatesDoNotFitTheLatestAreListedAndTheRestCounted) {
    QString fasting = H;
    for (int d = 0; d < 150; ++d)
        fasting += QStringLiteral("||%1;6.5").arg(QDate(2024, 3, 30).addDays(-d).toString("yyyy-MM-dd"));
    home.write("BeforEate.txt", gbk(fasting));
    home.write("AfterEate.txt", gbk(H));
    report.period = ReportPeriod::All;
    const QString text = sheetText();
    EXPECT_TRUE(text.contains("时段：全部记录（2023-11-02 至 2024-03-30）"));
    // Searching only from the table heading keeps the dates in the period line out of the count.
    const QString table = text.mid(text.indexOf("检测记录"));
    const auto leftOut = QRegularExpression(QStringLiteral("较早的(\\d+)天未列出")).match(table);
    ASSERT_TRUE(leftOut.hasMatch()) << table.toStdString();
    QList<QDate> listed;
    auto dates = QRegularExpression(QStringLiteral("\\d{4}-\\d{2}-\\d{2}")).globalMatch(table);
    while (dates.hasNext())
        listed << QDate::fromString(dates.next().captured(), "yyyy-MM-dd");
    std::sort(listed.begin(), listed.end());
    ASSERT_FALSE(listed.isEmpty());
    // The listed dates plus the count left out must make 150. The newest day must be listed, and
    // the oldest listed day must fall exactly that many days after the first reading, so only the
    // earliest dates are dropped.
    EXPECT_EQ(listed.size() + leftOut.captured(1).toInt(), 150);
    EXPECT_EQ(listed.last(), QDate(2024, 3, 30));
    EXPECT_EQ(listed.first(), QDate(2023, 11, 2).addDays(leftOut.captured(1).toInt()));
}

TEST_F(ClinicSheet, DatesShareOutOverThreeGroupsThenFour) {
    struct Case {
        int dates, room;
        int groups, rows, listed, leftOut;
    } cases[] = {
        {0, 24, 3, 1, 0, 0},    {10, 24, 3, 4, 10, 0},  {72, 24, 3, 24, 72, 0},
        {73, 24, 4, 19, 73, 0}, {96, 24, 4, 24, 96, 0}, {100, 24, 4, 24, 96, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dates);
        const auto fit = radirivo::ClinicSheet::fitTable(c.dates, c.room);
        EXPECT_EQ(fit.groups, c.groups);
        EXPECT_EQ(fit.rowsPerGroup, c.rows);
        EXPECT_EQ(fit.listed, c.listed);
        EXPECT_EQ(fit.leftOut, c.leftOut);
    }
}

} // namespace
