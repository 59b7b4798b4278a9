#include "readings/ReadingStatistics.h"

#include <gtest/gtest.h>

using namespace radirivo;

namespace {

const QDate today(2024, 3, 30);

// In file order: the 25th was entered after later days.
const QList<GlucoseReading> fasting = {
    {"2024-03-28", "5.6"}, {"2024-03-29", "6.4"}, {"2024-03-30", "7.0"}, {"2024-03-25", "6.1"},
    {"2024-03-20", "abc"}, {"2024-02-01", "5.0"}, {"3月5日", "5.5"},     {"2024-03-31", "9.9"},
};

TEST(ReadingStatistics, FiguresPerPeriod) {
    struct Case {
        const char *what;
        SeriesKind kind;
        QList<GlucoseReading> readings;
        ReportPeriod period;
        int count;
        std::optional<double> mean, deviation, lowest, highest;
        int atOrAbove;
        std::optional<double> share;
        int run;
        int notNumbers, undated;
    } cases[] = {
        // By date: 6.1 (at the limit counts), 5.6, 6.4, 7.0; the 31st lies after today.
        {"last 7 days", SeriesKind::Fasting, fasting, ReportPeriod::Last7Days, 4, 6.275, 0.585235, 5.6, 7.0,
         3, 0.75, 2, 0, 1},
        {"last 30 days holds the non-number", SeriesKind::Fasting, fasting, ReportPeriod::Last30Days, 4,
         6.275, 0.585235, 5.6, 7.0, 3, 0.75, 2, 1, 1},
        {"all readings", SeriesKind::Fasting, fasting, ReportPeriod::All, 6, 40.0 / 6, 1.724722, 5.0, 9.9, 4,
         4.0 / 6, 3, 1, 1},
        {"empty series", SeriesKind::Fasting, {}, ReportPeriod::All, 0, {}, {}, {}, {}, 0, {}, 0, 0, 0},
        {"nothing in the period",
         SeriesKind::PostMeal,
         {{"2023-01-01", "8"}},
         ReportPeriod::Last90Days,
         0,
         {},
         {},
         {},
         {},
         0,
         {},
         0,
         0,
         0},
        {"one reading",
         SeriesKind::PostMeal,
         {{"2024-03-30", "7.8"}},
         ReportPeriod::Last7Days,
         1,
         7.8,
         {},
         7.8,
         7.8,
         1,
         1.0,
         1,
         0,
         0},
        {"below the post-meal limit",
         SeriesKind::PostMeal,
         {{"2024-03-29", "7.7"}, {"2024-03-30", "6.1"}},
         ReportPeriod::Last7Days,
         2,
         6.9,
         1.131371,
         6.1,
         7.7,
         0,
         0.0,
         0,
         0,
         0},
        {"only non-numbers",
         SeriesKind::Fasting,
         {{"2024-03-30", "x"}, {"2024-03-30", ""}},
         ReportPeriod::Last7Days,
         0,
         {},
         {},
         {},
         {},
         0,
         {},
         0,
         2,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ReadingStatistics s(c.kind, c.readings, c.period, today);
        EXPECT_EQ(s.count(), c.count);
        auto near = [](const std::optional<double> &got, const std::optional<double> &want) {
            return got.has_value() == want.has_value() && (!got || std::abs(*got - *want) < 1e-5);
        };
        EXPECT_TRUE(near(s.mean, c.mean)) << s.mean.value_or(-1);
        EXPECT_TRUE(near(s.standardDeviation, c.deviation)) << s.standardDeviation.value_or(-1);
        EXPECT_TRUE(near(s.lowest, c.lowest));
        EXPECT_TRUE(near(s.highest, c.highest));
        EXPECT_EQ(s.atOrAboveLimit, c.atOrAbove);
        EXPECT_TRUE(near(s.shareAtOrAboveLimit, c.share));
        EXPECT_EQ(s.longestRunAtOrAboveLimit, c.run);
        EXPECT_EQ(s.notNumbers, c.notNumbers);
        EXPECT_EQ(s.undated, c.undated);
    }
}

TEST(ReadingStatistics, RunsAreCountedInDateOrder) {
    // Entered out of order: by date the values run 7, 7, 5, 7, 7, 7, 5.
    const QList<GlucoseReading> readings = {
        {"2024-03-27", "7"}, {"2024-03-28", "7"}, {"2024-03-24", "7"}, {"2024-03-25", "7"},
        {"2024-03-26", "5"}, {"2024-03-29", "7"}, {"2024-03-30", "5"},
    };
    const ReadingStatistics s(SeriesKind::Fasting, readings, ReportPeriod::Last7Days, today);
    EXPECT_EQ(s.longestRunAtOrAboveLimit, 3);
    ASSERT_EQ(s.count(), 7);
    EXPECT_EQ(s.readings.front().date, QDate(2024, 3, 24));
    EXPECT_EQ(s.firstDate(), QDate(2024, 3, 24));
    EXPECT_EQ(s.lastDate(), today);
    // Readings of one day keep the order they were entered in.
    const ReadingStatistics sameDay(SeriesKind::Fasting,
                                    {{"2024-03-30", "8"}, {"2024-03-29", "5"}, {"2024-03-30", "6"}},
                                    ReportPeriod::All, today);
    QStringList values;
    for (const CountedReading &r : sameDay.readings)
        values << r.value;
    EXPECT_EQ(values, (QStringList{"5", "8", "6"}));
}

TEST(ReadingStatistics, FourWeeksEndTodayWhateverThePeriod) {
    const QList<GlucoseReading> readings = {
        {"2024-03-30", "6"}, {"2024-03-24", "8"}, // this week (3.24 to 3.30)
        {"2024-03-23", "5"},                      // the week before
        {"2024-03-02", "9"},                      // before the four weeks
        {"2024-03-03", "7"}, {"2024-03-03", "x"}, // the first of the four, a non-number left out
    };
    const ReadingStatistics s(SeriesKind::Fasting, readings, ReportPeriod::Last7Days, today);
    struct Week {
        QDate first, last;
        int count;
        std::optional<double> mean;
    } want[] = {
        {QDate(2024, 3, 3), QDate(2024, 3, 9), 1, 7.0},
        {QDate(2024, 3, 10), QDate(2024, 3, 16), 0, {}},
        {QDate(2024, 3, 17), QDate(2024, 3, 23), 1, 5.0},
        {QDate(2024, 3, 24), QDate(2024, 3, 30), 2, 7.0},
    };
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        EXPECT_EQ(s.lastWeeks[w].first, want[w].first);
        EXPECT_EQ(s.lastWeeks[w].last, want[w].last);
        EXPECT_EQ(s.lastWeeks[w].count, want[w].count);
        EXPECT_EQ(s.lastWeeks[w].mean, want[w].mean);
    }
    EXPECT_EQ(weekSpan(s.lastWeeks[0]), "3.3–3.9");
    EXPECT_EQ(weekFigure(s.lastWeeks[3]), "7.0（2次）");
    EXPECT_EQ(weekFigure(s.lastWeeks[1]), "—");
}

TEST(ReadingStatistics, SummaryFiguresAsShown) {
    const ReadingStatistics s(SeriesKind::Fasting, fasting, ReportPeriod::Last7Days, today);
    EXPECT_EQ(summaryFigures(s), (QStringList{"4", "6.3", "0.59", "5.6", "7.0", "3次（75%）", "2次"}));
    const ReadingStatistics none(SeriesKind::PostMeal, {}, ReportPeriod::Last7Days, today);
    EXPECT_EQ(summaryFigures(none), (QStringList{"0", "—", "—", "—", "—", "—", "—"}));
    EXPECT_EQ(summaryHeadings().size(), summaryFigures(s).size());
    EXPECT_EQ(periodName(ReportPeriod::Last90Days), "最近90天");
    EXPECT_EQ(periodName(ReportPeriod::All), "全部记录");
}

} // namespace
