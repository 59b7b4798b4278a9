/*
 * Checks how chartDataFor turns a "date;value||date;value" text into chart data for a fasting or
 * post-meal series, and how chartSpec names the legends. An Ok build carries the readings in text
 * order, one limit per reading, axis labels, a title, the scale factor k and the low line. The
 * axis top is k times the limit, and there are 2k major divisions. Custom GlucoseTargets replace
 * the default limits of 6.1 and 7.8 and the low line of 3.9. A failing build reports TooFew for
 * fewer than two readings, or NotANumber with the bad record's 1-based position.
 */
#include "readings/TrendChartData.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace radirivo;

namespace {

// Writes each pair as "date;value" and joins the records with "||", the layout chartDataFor
// parses; an empty list gives an empty string.
QString series(const QList<QPair<QString, QString>> &readings) {
    QStringList records;
    for (const auto &r : readings)
        records << r.first + ";" + r.second;
    return records.join("||");
}

// Dates the values on consecutive days from 2024-01-01, so 21 values end on 2024-01-21, labelled
// "1.21".
QString valuesOnly(const QStringList &values) {
    QList<QPair<QString, QString>> readings;
    for (int i = 0; i < values.size(); ++i)
        readings.append({QDate(2024, 1, 1).addDays(i).toString("yyyy-MM-dd"), values[i]});
    return series(readings);
}

TEST(TrendChartData, TwoReadingsGiveDateLabelsTitleAndLimitColumn) {
    // Labels are month.day without leading zeros or year, so 2024-03-05 gives "3.5". The top
    // reading, 7.2, is no more than 2 x 6.1, so k stays 2, the axis top is 12.2 and there are 4
    // major divisions.
    const ChartBuild b = chartDataFor(SeriesKind::Fasting, "2024-03-05;5.6||2024-12-15;7.2");
    ASSERT_EQ(b.status, ChartBuild::Status::Ok);
    EXPECT_EQ(b.data.values, (QList<double>{5.6, 7.2}));
    EXPECT_EQ(b.data.limits, (QList<double>{6.1, 6.1}));
    EXPECT_EQ(b.data.labels, (QStringList{"3.5", "12.15"}));
    EXPECT_EQ(b.data.title, "【空腹】 最近2次的检测走势图");
    EXPECT_EQ(b.data.k, 2);
    EXPECT_DOUBLE_EQ(b.data.axisMaximum(), 12.2);
    EXPECT_EQ(b.data.majorDivisions(), 4);

    // A post-meal series puts the 7.8 limit on every reading and uses its own title prefix.
    const ChartBuild post = chartDataFor(SeriesKind::PostMeal, "2024-03-05;5.6||2024-03-06;8");
    EXPECT_EQ(post.data.title, "【餐后2小时】 最近2次的检测走势图");
    EXPECT_EQ(post.data.limits, (QList<double>{7.8, 7.8}));
    EXPECT_EQ(chartSpec(SeriesKind::PostMeal).limitLegend, "正常值上限（<7.8）");
    EXPECT_EQ(chartSpec(SeriesKind::Fasting).readingsLegend, "空腹血糖");
}

TEST(TrendChartData, TheLimitsInForceDrawTheLinesMarkTheReadingsAndNameTheLegends) {
    EXPECT_EQ(chartSpec(SeriesKind::Fasting).limitLegend, "正常值上限（<6.1）");
    EXPECT_EQ(chartSpec(SeriesKind::Fasting).lowLegend, "低血糖界限（<3.9）");
    // The same five readings are marked once with the defaults (low 3.9, limit 6.1) and once with
    // the targets below.
    const QString text = "2024-03-05;2.8||2024-03-06;3.9||2024-03-07;4.4||2024-03-08;7.0||2024-03-09;7.5";
    const ChartBuild byDefault = chartDataFor(SeriesKind::Fasting, text);
    ASSERT_EQ(byDefault.status, ChartBuild::Status::Ok);
    EXPECT_DOUBLE_EQ(byDefault.data.low, 3.9);

    GlucoseTargets set;
    set.fastingUpper = 7.5;
    set.postMealUpper = 10;
    set.low = 4.5;
    const ChartSpec spec = chartSpec(SeriesKind::Fasting, set);
    EXPECT_DOUBLE_EQ(spec.limit, 7.5);
    EXPECT_EQ(spec.limitLegend, "正常值上限（<7.5）");
    EXPECT_EQ(spec.lowLegend, "低血糖界限（<4.5）");
    // Legends keep at least one decimal, so an upper limit of 10 reads "10.0".
    EXPECT_EQ(chartSpec(SeriesKind::PostMeal, set).limitLegend, "正常值上限（<10.0）");
    const ChartBuild b = chartDataFor(SeriesKind::Fasting, text, set);
    ASSERT_EQ(b.status, ChartBuild::Status::Ok);
    EXPECT_EQ(b.data.limits, QList<double>(5, 7.5));
    EXPECT_DOUBLE_EQ(b.data.low, 4.5);
    EXPECT_EQ(b.data.k, 2) << "the scale follows the limit: 9.0 fits within 2 x 7.5";
    QString marks, defaultMarks;
    // A reading is low only when strictly below the low line and high when at or above the limit;
    // low is checked first.
    for (qsizetype r = 0; r < 5; ++r) {
        marks += b.data.belowLow(r) ? u'↓' : b.data.atOrAboveLimit(r) ? u'↑' : u'-';
        defaultMarks += byDefault.data.belowLow(r) ? u'↓' : byDefault.data.atOrAboveLimit(r) ? u'↑' : u'-';
    }
    // With low 4.5 and limit 7.5, readings 2.8, 3.9 and 4.4 fall below 4.5, 7.0 lies between, and
    // 7.5 meets the limit. With the defaults only 2.8 is below 3.9 (3.9 itself is not), while 7.0
    // and 7.5 reach 6.1.
    EXPECT_EQ(marks, "↓↓↓-↑");
    EXPECT_EQ(defaultMarks, "↓--↑↑");
}

TEST(TrendChartData, ScaleTurnsToThreeJustPastTwiceTheLimit) {
    struct Case {
        SeriesKind kind;
        QStringList values;
        int k;
        double top;
    } cases[] = {
        {SeriesKind::Fasting, {"5", "12.2", "6"}, 2, 12.2},
        {SeriesKind::Fasting, {"5", "6", "12.3"}, 3, 18.3}, // the last reading counts too
        {SeriesKind::Fasting, {"12.3", "6", "5"}, 3, 18.3},
        {SeriesKind::Fasting, {"0", "13", "5"}, 3, 18.3}, // a 0 does not end the scan
        {SeriesKind::PostMeal, {"15.6", "7"}, 2, 15.6},
        {SeriesKind::PostMeal, {"7", "15.7"}, 3, 23.4},
        {SeriesKind::PostMeal, {"-3", "-1"}, 2, 15.6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.values.join(",").toStdString());
        const ChartBuild b = chartDataFor(c.kind, valuesOnly(c.values));
        ASSERT_EQ(b.status, ChartBuild::Status::Ok);
        EXPECT_EQ(b.data.k, c.k);
        // Near rather than equal, since k times the limit is computed in floating point.
        EXPECT_NEAR(b.data.axisMaximum(), c.top, 1e-9);
        // Two divisions per multiple of the limit: 4 for k = 2, 6 for k = 3.
        EXPECT_EQ(b.data.majorDivisions(), 2 * c.k);
    }
}

// Up to 21 readings are labelled by date; from 22 on they are numbered 1 to n, and the title
// counts n.
TEST(TrendChartData, DatesLabelUpTo21ReadingsAndNumbersFrom22) {
    QStringList values;
    for (int i = 0; i < 21; ++i)
        values << "5";
    const ChartBuild dated = chartDataFor(SeriesKind::Fasting, valuesOnly(values));
    ASSERT_EQ(dated.data.labels.size(), 21);
    EXPECT_EQ(dated.data.labels.first(), "1.1");
    EXPECT_EQ(dated.data.labels.last(), "1.21");
    // A 22nd reading switches every label to a number, not only the new one.
    values << "5";
    const ChartBuild numbered = chartDataFor(SeriesKind::Fasting, valuesOnly(values));
    ASSERT_EQ(numbered.data.labels.size(), 22);
    EXPECT_EQ(numbered.data.labels.first(), "1");
    EXPECT_EQ(numbered.data.labels.last(), "22");
    EXPECT_EQ(numbered.data.title, "【空腹】 最近22次的检测走势图");
}

TEST(TrendChartData, FileOrderIsKeptAndAZeroReadingKeepsTheLimitEverywhere) {
    // Readings stay in text order rather than date order, so 3.9 precedes 3.1; a 0 reading is
    // charted as 0 and still gets the 6.1 limit.
    const ChartBuild b = chartDataFor(SeriesKind::Fasting, "2024-03-09;7||2024-03-01;0||2024-03-05;6");
    ASSERT_EQ(b.status, ChartBuild::Status::Ok);
    EXPECT_EQ(b.data.labels, (QStringList{"3.9", "3.1", "3.5"}));
    EXPECT_EQ(b.data.values, (QList<double>{7, 0, 6}));
    EXPECT_EQ(b.data.limits, (QList<double>{6.1, 6.1, 6.1}));
}

TEST(TrendChartData, FewerThanTwoReadingsCannotBeCharted) {
    // A lone header-like record, a single dated reading and an empty text all give TooFew with one
    // message, even though the first holds no number.
    for (const QString &text : {QStringLiteral("时间;检测值"), QStringLiteral("2024-03-05;5.6"), QString()}) {
        const ChartBuild b = chartDataFor(SeriesKind::PostMeal, text);
        EXPECT_EQ(b.status, ChartBuild::Status::TooFew) << text.toStdString();
        EXPECT_EQ(b.message, "必须录入至少2个以上血糖监测数据，才能显示曲线");
    }
}

// The record number in the message is 1-based. A comma decimal, a value missing after the date,
// nan and inf are all refused. The value is quoted as written, or empty when absent.
TEST(TrendChartData, AValueThatIsNoNumberStopsEitherSeriesWithItsRecord) {
    struct Case {
        QString text;
        QString message;
    } cases[] = {
        {"2024-03-05;5.6||2024-03-06;高", "第2条记录的检测值“高”不是数字，无法显示曲线"},
        {"2024-03-05;5,6||2024-03-06;6", "第1条记录的检测值“5,6”不是数字，无法显示曲线"},
        {"2024-03-05;5.6||2024-03-06", "第2条记录的检测值“”不是数字，无法显示曲线"},
        {"2024-03-05;nan||2024-03-06;6", "第1条记录的检测值“nan”不是数字，无法显示曲线"},
        {"2024-03-05;5||2024-03-06;inf", "第2条记录的检测值“inf”不是数字，无法显示曲线"},
    };
    // Both series parse alike and give identical messages.
    for (SeriesKind kind : {SeriesKind::Fasting, SeriesKind::PostMeal}) {
        for (const Case &c : cases) {
            const ChartBuild b = chartDataFor(kind, c.text);
            EXPECT_EQ(b.status, ChartBuild::Status::NotANumber) << c.text.toStdString();
            EXPECT_EQ(b.message, c.message);
            // A failed build carries no values.
            EXPECT_TRUE(b.data.values.isEmpty());
        }
    }
}

} // namespace
