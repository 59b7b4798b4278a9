#pragma once

#include "readings/GlucoseTargets.h"
#include "readings/ReadingStore.h"

#include <QDate>
#include <array>

namespace radirivo {

// The span a report covers, always ending today.
enum class ReportPeriod { Last7Days, Last30Days, Last90Days, All };

// 7, 30 or 90; 0 for all readings.
int periodDays(ReportPeriod period);
// "最近7天" ... "全部记录", as the period chooser and the sheet name it.
QString periodName(ReportPeriod period);

// One reading that counts, its date read and its value as a number.
struct CountedReading {
    QDate date;
    QString value; // as stored
    double number;
};

// The mean of one of the four weeks before today.
struct WeekMean {
    QDate first, last;
    int count = 0;
    std::optional<double> mean;
};

// What a doctor asks of one series over a period. Readings are taken in date
// order (readings of one day in the order they were entered); a reading whose
// date cannot be read, or whose value is not a number, is skipped and counted.
class ReadingStatistics {
public:
    ReadingStatistics(SeriesKind kind, const QList<GlucoseReading> &readings, ReportPeriod period,
                      const QDate &today, const GlucoseTargets &targets = {});

    SeriesKind kind;
    ReportPeriod period;
    QDate today;
    double limit; // the series' normal upper limit in force, 6.1 or 7.8 unless set
    double low;   // the low limit in force, 3.9 unless set

    QList<CountedReading> readings; // the period's readings, by date
    int undated = 0;                // skipped in every period: the date cannot be read
    int notNumbers = 0;             // skipped within the period: the value is not a number

    int count() const { return int(readings.size()); }
    std::optional<double> mean, standardDeviation, lowest, highest;
    // The standard deviation over the mean: how much the readings swing, as a
    // share of their level. Needs two readings.
    std::optional<double> coefficientOfVariation;
    // At or above the limit: the legend names the normal range "<6.1", so the
    // limit itself is already outside it.
    int atOrAboveLimit = 0;
    std::optional<double> shareAtOrAboveLimit; // 0 to 1
    int longestRunAtOrAboveLimit = 0;          // consecutive readings, by date
    // Below the low limit, and below the severe limit 3.0 (counted in both).
    int belowLow = 0, belowSevere = 0;
    std::optional<double> shareBelowLow, shareBelowSevere;
    // The four weeks ending today, oldest first, whatever the period, so that
    // a short period still shows the trend that led to it.
    std::array<WeekMean, 4> lastWeeks;

    // The first and last dates of the period's readings; invalid without any.
    QDate firstDate() const;
    QDate lastDate() const;

    static bool atOrAbove(double value, double limit) { return GlucoseTargets::atOrAbove(value, limit); }
};

// The HbA1c a period's finger-stick readings suggest, after the ADAG study:
// A1c % = (mean mg/dL + 46.7) / 28.7, from the mean of both series' readings
// together. Too few days of readings say little about three months of
// glucose, so it is given only from minimumDays distinct dates on.
struct A1cEstimate {
    static constexpr int minimumDays = 14;
    static constexpr double mgPerMmol = 18.016;

    int days = 0;               // distinct dates with a reading, either series
    int count = 0;              // readings averaged
    std::optional<double> mean; // mmol/L
    std::optional<double> a1c;  // percent; nothing below minimumDays

    static double a1cOfMean(double meanMmol) { return (meanMmol * mgPerMmol + 46.7) / 28.7; }
};
A1cEstimate estimateA1c(const ReadingStatistics &fasting, const ReadingStatistics &postMeal);

// Figures as the report writes them: "—" for nothing, else fixed decimals.
QString formatFigure(const std::optional<double> &value, int decimals = 1);
// A reading's own figure with at least one decimal ("5.6", "12.0", "5.65"); "—" for nothing.
QString formatReadingFigure(const std::optional<double> &value);
// "33%"; "—" for nothing.
QString formatShare(const std::optional<double> &share);

// The figures of a series as the report view and the clinic sheet show them,
// under summaryHeadings(): count, mean, standard deviation, coefficient of
// variation, lowest, highest, at or above the limit (times and share), longest
// run at or above it, below the low limit and below the severe limit (times
// and share). The headings name the low limits in force ("低于3.9").
QStringList summaryHeadings(const GlucoseTargets &targets = {});
QStringList summaryFigures(const ReadingStatistics &statistics);
// "6.8%"; "—" for nothing.
QString formatPercent(const std::optional<double> &percent);
// The estimate as the report states it: the figure, or why there is none.
QString a1cFigure(const A1cEstimate &estimate);
// "3.4–3.10" and "6.2（5次）" ("—" for a week without readings).
QString weekSpan(const WeekMean &week);
QString weekFigure(const WeekMean &week);

} // namespace radirivo
