/*
 * Checks ReadingStatistics against figures worked out by hand, along with its formatting helpers.
 * Each case builds the object from a series kind, a list of date and value string pairs, a report
 * period and a fixed today. The test then reads the public figures and what summaryFigures,
 * summaryHeadings, weekSpan, weekFigure, periodName and a1cFigure make of them. Readings inside
 * the period are counted in date order. Non-numbers and unreadable dates are tallied apart from
 * the figures. estimateA1c combines a fasting and a post-meal object.
 */
#include "readings/ReadingStatistics.h"

#include <gtest/gtest.h>

using namespace radirivo;

namespace {

// Every window below ends on this day, so Last7Days spans the 24th to the 30th: the 25th is in and
// the 20th is out.
const QDate today(2024, 3, 30);

// In file order: the 25th was entered after later days.
const QList<GlucoseReading> fasting = {
    {"2024-03-28", "5.6"}, {"2024-03-29", "6.4"}, {"2024-03-30", "7.0"}, {"2024-03-25", "6.1"},
    {"2024-03-20", "abc"}, {"2024-02-01", "5.0"}, {"3月5日", "5.5"},     {"2024-03-31", "9.9"},
};

TEST(ReadingStatistics, FiguresPerPeriod) {
    // Each row pairs the inputs with every figure the object exposes; an empty optional means the
    // figure must be absent, not zero.
    struct Case {
        const char *what;
        SeriesKind kind;
        QList<GlucoseReading> readings;
        ReportPeriod period;
        int count;
        // Worked for the 7-day row: 6.1 + 5.6 + 6.4 + 7.0 = 25.1, mean 6.275; the squared
        // deviations sum to 1.0275, and dividing by n - 1 = 3 gives 0.3425, so the SD is 0.585235.
        std::optional<double> mean, deviation, lowest, highest;
        int atOrAbove;
        std::optional<double> share;
        // Longest streak of consecutive at-or-above readings in date order: 6.1, 5.6, 6.4, 7.0
        // gives 2 for the 7-day row.
        int run;
        // notNumbers counts non-numeric values inside the period only, while undated counts the
        // unreadable date whatever the period, as the 7-day row's 0 and 1 show.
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
    // The All row sums 5.6 + 6.4 + 7.0 + 6.1 + 5.0 + 9.9 = 40.0 over 6, so the reading after today
    // is included there; by date 5.6 breaks off 6.1, leaving a run of 6.4, 7.0, 9.9 = 3.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ReadingStatistics s(c.kind, c.readings, c.period, today);
        EXPECT_EQ(s.count(), c.count);
        // Two optionals match only if both are empty, or both hold values within 1e-5, so a figure
        // that should be absent fails when present.
        auto near = [](const std::optional<double> &got, const std::optional<double> &want) {
            return got.has_value() == want.has_value() && (!got || std::abs(*got - *want) < 1e-5);
        };
        // value_or(-1) only gives the failure message something printable when the figure is
        // missing.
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
    // In file order the first four values are all 7, which would give a run of 4; the expected 3
    // (the 27th to the 29th) proves the run is taken after sorting by date.
    EXPECT_EQ(s.longestRunAtOrAboveLimit, 3);
    ASSERT_EQ(s.count(), 7);
    // readings is exposed already sorted by date, so front() is the earliest reading.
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
    // The sort is stable: the 8 and the 6 both fall on the 30th and keep their entry order after
    // the 29th's 5.
    EXPECT_EQ(values, (QStringList{"5", "8", "6"}));
}

TEST(ReadingStatistics, FourWeeksEndTodayWhateverThePeriod) {
    const QList<GlucoseReading> readings = {
        {"2024-03-30", "6"}, {"2024-03-24", "8"}, // this week (3.24 to 3.30)
        {"2024-03-23", "5"},                      // the week before
        {"2024-03-02", "9"},                      // before the four weeks
        {"2024-03-03", "7"}, {"2024-03-03", "x"}, // the first of the four, a non-number left out
    };
    // The period is Last7Days, yet lastWeeks reaches back four weeks: the weekly figures ignore
    // the chosen period.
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
    // lastWeeks[0] is the oldest week, from the 3rd to the 9th, and index 3 is the week ending
    // today; the reading on the 2nd falls just before the four weeks.
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        EXPECT_EQ(s.lastWeeks[w].first, want[w].first);
        EXPECT_EQ(s.lastWeeks[w].last, want[w].last);
        EXPECT_EQ(s.lastWeeks[w].count, want[w].count);
        // Week 3 has mean (6 + 8) / 2 = 7.0; the empty week has no mean at all, not 0.
        EXPECT_EQ(s.lastWeeks[w].mean, want[w].mean);
    }
    // weekSpan prints month.day without leading zeros; weekFigure prints the mean to one decimal
    // with the count, and a dash for an empty week.
    EXPECT_EQ(weekSpan(s.lastWeeks[0]), "3.3–3.9");
    EXPECT_EQ(weekFigure(s.lastWeeks[3]), "7.0（2次）");
    EXPECT_EQ(weekFigure(s.lastWeeks[1]), "—");
}

TEST(ReadingStatistics, SummaryFiguresAsShown) {
    // From the 7-day figures: the mean 6.275 rounds to 6.3 and the SD to 0.59, and 0.585235 /
    // 6.275 = 9.33% shows as 9.3%; 3 of 4 at or above is 75%.
    const ReadingStatistics s(SeriesKind::Fasting, fasting, ReportPeriod::Last7Days, today);
    EXPECT_EQ(summaryFigures(s), (QStringList{"4", "6.3", "0.59", "9.3%", "5.6", "7.0", "3次（75%）", "2次",
                                              "0次（0%）", "0次（0%）"}));
    const ReadingStatistics none(SeriesKind::PostMeal, {}, ReportPeriod::Last7Days, today);
    // An empty series shows 0 for the count and a dash in every other position.
    EXPECT_EQ(summaryFigures(none), (QStringList{"0", "—", "—", "—", "—", "—", "—", "—", "—", "—"}));
    // With no targets passed, the headings use the default limits; their order matches
    // summaryFigures position by position.
    EXPECT_EQ(summaryHeadings(), (QStringList{"检测次数", "平均值", "标准差", "变异系数", "最低", "最高",
                                              "达到或超过上限", "连续超限最多", "低于3.9", "低于3.0"}));
    EXPECT_EQ(periodName(ReportPeriod::Last90Days), "最近90天");
    EXPECT_EQ(periodName(ReportPeriod::All), "全部记录");
}

TEST(ReadingStatistics, LowsAreCountedBelowTheLowLimitAndBelowTheSevereOne) {
    // By date: 2.8 and 3.5 lie below 3.9, 2.8 below 3.0 too; 3.9 and 3.0 themselves are not below.
    const QList<GlucoseReading> readings = {
        {"2024-03-25", "3.9"}, {"2024-03-26", "2.8"}, {"2024-03-27", "6.5"},
        {"2024-03-28", "3.5"}, {"2024-03-29", "3.0"}, {"2024-03-30", "5.2"},
    };
    struct Case {
        const char *what;
        double low;
        int belowLow;
        double shareLow;
        const char *lowFigure;
        const char *lowHeading;
    } const cases[] = {
        {"the default low limit", 3.9, 3, 0.5, "3次（50%）", "低于3.9"},
        {"a low limit set higher takes 3.9 in", 4.0, 4, 4.0 / 6, "4次（67%）", "低于4.0"},
        {"a low limit set lower leaves 3.5 out", 3.2, 2, 2.0 / 6, "2次（33%）", "低于3.2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GlucoseTargets targets;
        targets.low = c.low;
        // Only the low limit changes per case; belowLow is strictly below, so 3.9 joins only at a
        // limit of 4.0, and 3.5 drops out at 3.2.
        const ReadingStatistics s(SeriesKind::Fasting, readings, ReportPeriod::Last7Days, today, targets);
        EXPECT_EQ(s.belowLow, c.belowLow);
        EXPECT_NEAR(s.shareBelowLow.value_or(-1), c.shareLow, 1e-9);
        EXPECT_EQ(s.belowSevere, 1) << "the severe limit stays 3.0";
        EXPECT_EQ(s.atOrAboveLimit, 1);
        const QStringList figures = summaryFigures(s);
        const QStringList headings = summaryHeadings(targets);
        // The low heading carries the limit, so each figure is found through the heading built
        // from the same targets; 1 of 6 below 3.0 rounds to 17%.
        EXPECT_EQ(figures[headings.indexOf(c.lowHeading)], c.lowFigure);
        EXPECT_EQ(figures[headings.indexOf("低于3.0")], "1次（17%）");
    }
    // Under the default fasting upper limit the 6.5 counts as at or above; raising the limit to
    // 6.6 leaves none.
    GlucoseTargets higher;
    higher.fastingUpper = 6.6;
    EXPECT_EQ(ReadingStatistics(SeriesKind::Fasting, readings, ReportPeriod::Last7Days, today, higher)
                  .atOrAboveLimit,
              0)
        << "6.5 is under a limit set at 6.6";
}

// The estimated HbA1c of both series together, and each series' coefficient
// of variation, pinned on a fixture worked out by hand: fasting 5, 6, 7, 5, 6,
// 7, 6 on 3.17 to 3.23 (mean 6.0, SD 0.8165), post-meal 8, 9, 10, 8, 9, 10, 9
// on 3.24 to 3.30 (mean 9.0, SD 0.8165). Together 14 readings on 14 days with
// a mean of 7.5 mmol/L, 135.12 mg/dL: (135.12 + 46.7) / 28.7 = 6.3352 %.
TEST(ReadingStatistics, EstimatedA1cAndCoefficientOfVariationOnAFixture) {
    QList<GlucoseReading> fastingWeek, postMealWeek;
    const double fastingValues[] = {5, 6, 7, 5, 6, 7, 6}, postMealValues[] = {8, 9, 10, 8, 9, 10, 9};
    // Places the fasting week on the 17th to the 23rd and the post-meal week on the 24th to the
    // 30th, so the two series share no day and give 14 distinct days.
    for (int d = 0; d < 7; ++d) {
        fastingWeek.append(
            {QDate(2024, 3, 17).addDays(d).toString("yyyy-MM-dd"), QString::number(fastingValues[d])});
        postMealWeek.append(
            {QDate(2024, 3, 24).addDays(d).toString("yyyy-MM-dd"), QString::number(postMealValues[d])});
    }
    struct Case {
        const char *what;
        QList<GlucoseReading> fasting, postMeal;
        int days;
        std::optional<double> a1c;
        const char *a1cFigure;
        const char *fastingCv, *postMealCv;
    } const cases[] = {
        {"14 days across both series", fastingWeek, postMealWeek, 14, 6.335192, "6.3%", "13.6%", "9.1%"},
        {"13 days: no estimate",
         fastingWeek.mid(1),
         postMealWeek,
         13,
         {},
         "—（需至少14天的检测记录，现有13天）",
         "12.2%",
         "9.1%"},
        // A second reading on a day adds to the mean, not to the days: mean 7.8333, 6.5444 %.
        {"two readings on one day", fastingWeek, postMealWeek + QList<GlucoseReading>{{"2024-03-30", "12.5"}},
         14, 6.544437, "6.5%", "13.6%", "15.4%"},
        // Before the period, a non-number and an unreadable date change nothing.
        {"what the period leaves out",
         fastingWeek + QList<GlucoseReading>{{"2024-01-05", "20"}, {"2024-03-20", "x"}},
         postMealWeek + QList<GlucoseReading>{{"3月5日", "20"}}, 14, 6.335192, "6.3%", "13.6%", "9.1%"},
        {"one reading: no variation",
         {{"2024-03-30", "6"}},
         {},
         1,
         {},
         "—（需至少14天的检测记录，现有1天）",
         "—",
         "—"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both series use Last30Days, which covers both weeks but not the January reading of the
        // last-but-one case.
        const ReadingStatistics f(SeriesKind::Fasting, c.fasting, ReportPeriod::Last30Days, today);
        const ReadingStatistics p(SeriesKind::PostMeal, c.postMeal, ReportPeriod::Last30Days, today);
        // days counts distinct dates across both series inside the period; below 14 the a1c is
        // empty, and a1cFigure names the current day count instead.
        const A1cEstimate e = estimateA1c(f, p);
        EXPECT_EQ(e.days, c.days);
        EXPECT_EQ(e.a1c.has_value(), c.a1c.has_value());
        if (e.a1c && c.a1c) {
            // With the extra 12.5: 117.5 / 15 = 7.8333 mmol/L, times 18.016 (the factor in 135.12
            // / 7.5) is 141.13 mg/dL, and (141.13 + 46.7) / 28.7 = 6.5444 %.
            EXPECT_NEAR(*e.a1c, *c.a1c, 1e-6);
        }
        EXPECT_EQ(a1cFigure(e), c.a1cFigure);
        // The CV column is located by its heading. The full weeks give 0.8165 / 6.0 = 13.6%
        // fasting and 0.8165 / 9.0 = 9.1% post-meal. Dropping the first fasting 5 leaves mean
        // 6.1667 and SD 0.7528, so 12.2%.
        const int cv = int(summaryHeadings().indexOf("变异系数"));
        EXPECT_EQ(summaryFigures(f)[cv], c.fastingCv);
        EXPECT_EQ(summaryFigures(p)[cv], c.postMealCv);
    }
}

} // namespace
