/*
 * Builds the figures a report gives for one series over a period, then turns them into text. The
 * ReadingStatistics constructor reads each reading's date and value, keeps those inside a window
 * ending today, sorts them by date and tallies mean, spread, extremes, limit counts and runs in
 * one pass; the four weekly means draw on every dated reading, whatever the period. estimateA1c
 * pools the period readings of two finished statistics. The format functions write each optional
 * figure as "—" when it is empty.
 */
#include "readings/ReadingStatistics.h"

#include "readings/ReadingValue.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace radirivo {

// All falls out of the switch to 0, which callers read as no date window.
int periodDays(ReportPeriod period) {
    switch (period) {
    case ReportPeriod::Last7Days:
        return 7;
    case ReportPeriod::Last30Days:
        return 30;
    case ReportPeriod::Last90Days:
        return 90;
    case ReportPeriod::All:
        break;
    }
    return 0;
}

QString periodName(ReportPeriod period) {
    const int days = periodDays(period);
    if (days == 0)
        return QStringLiteral("全部记录");       // all readings
    return QStringLiteral("最近%1天").arg(days); // the last n days
}

ReadingStatistics::ReadingStatistics(SeriesKind kind_, const QList<GlucoseReading> &all, ReportPeriod period_,
                                     const QDate &today_, const GlucoseTargets &targets)
    : kind(kind_), period(period_), today(today_), limit(targets.upper(kind_)), low(targets.low) {
    const int days = periodDays(period);
    // The window counts today, so it starts days-1 back: for 7 days and today on day 10, it runs
    // from day 4 to day 10, seven days.
    const QDate from = days ? today.addDays(-(days - 1)) : QDate();
    QList<CountedReading> dated; // every readable reading, for the weekly means
    for (const GlucoseReading &r : all) {
        const QDate date = QDate::fromString(r.date, QStringLiteral("yyyy-MM-dd"));
        // An unreadable date cannot be placed in or out of the period, so it is counted in every
        // period.
        if (!date.isValid()) {
            ++undated;
            continue;
        }
        const bool inPeriod = !days || (date >= from && date <= today);
        const auto number = readingNumber(r.value);
        // A value that is not a number is counted only inside the period; such readings never
        // reach dated, so the weekly means skip them too.
        if (!number) {
            if (inPeriod)
                ++notNumbers;
            continue;
        }
        // dated keeps every reading with a readable date and a number, in and out of the period,
        // because the weekly means look past the period.
        dated.append({date, r.value, *number});
        if (inPeriod)
            readings.append(dated.back());
    }
    // The sort is stable so that readings of one day keep their entered order, which the run count
    // below depends on.
    std::stable_sort(readings.begin(), readings.end(),
                     [](const CountedReading &a, const CountedReading &b) { return a.date < b.date; });

    if (!readings.isEmpty()) {
        double sum = 0;
        int run = 0;
        lowest = highest = readings.front().number;
        for (const CountedReading &r : readings) {
            sum += r.number;
            lowest = std::min(*lowest, r.number);
            highest = std::max(*highest, r.number);
            // The run resets on any reading below the limit. With a limit of 6.1 and readings 6.0,
            // 6.5, 7.0, 5.0, 6.2, three are counted and the longest run is 2.
            if (atOrAbove(r.number, limit)) {
                ++atOrAboveLimit;
                longestRunAtOrAboveLimit = std::max(longestRunAtOrAboveLimit, ++run);
            } else {
                run = 0;
            }
            // Each counter adds the result of GlucoseTargets::below, one reading at a time.
            belowLow += GlucoseTargets::below(r.number, low);
            belowSevere += GlucoseTargets::below(r.number, GlucoseTargets::severeLow);
        }
        const double n = double(readings.size());
        mean = sum / n;
        shareAtOrAboveLimit = atOrAboveLimit / n;
        shareBelowLow = belowLow / n;
        shareBelowSevere = belowSevere / n;
        // A single reading leaves the standard deviation and the coefficient of variation empty,
        // since n-1 would be zero.
        if (readings.size() > 1) {
            // The sample deviation: the readings are a sample of the days.
            double squares = 0;
            for (const CountedReading &r : readings)
                squares += (r.number - *mean) * (r.number - *mean);
            standardDeviation = std::sqrt(squares / (n - 1));
            // A mean of zero or below leaves the coefficient empty rather than dividing by it.
            if (*mean > 0)
                coefficientOfVariation = *standardDeviation / *mean;
        }
    }

    for (int w = 0; w < 4; ++w) {
        // w counts back from today while the array fills from its end, so index 3 is the week
        // ending today and index 0 the oldest. With today on day 28, index 3 spans days 22 to 28
        // and index 0 days 1 to 7.
        WeekMean &week = lastWeeks[3 - w];
        week.last = today.addDays(-7 * w);
        week.first = week.last.addDays(-6);
        double sum = 0;
        for (const CountedReading &r : dated) {
            if (r.date >= week.first && r.date <= week.last) {
                sum += r.number;
                ++week.count;
            }
        }
        if (week.count)
            week.mean = sum / week.count;
    }
}

QDate ReadingStatistics::firstDate() const {
    return readings.isEmpty() ? QDate() : readings.front().date;
}

QDate ReadingStatistics::lastDate() const {
    return readings.isEmpty() ? QDate() : readings.back().date;
}

QString formatFigure(const std::optional<double> &value, int decimals) {
    if (!value)
        return QStringLiteral("—");
    return QString::number(*value, 'f', decimals);
}

QString formatReadingFigure(const std::optional<double> &value) {
    if (!value)
        return QStringLiteral("—");
    // At least the one decimal of the other figures, more when the reading has them.
    const QString shortest = QString::number(*value);
    const qsizetype point = shortest.indexOf(QLatin1Char('.'));
    // Decimals come from the shortest form: 5.65 gives two, "5.65"; 12 has no point and gives
    // "12.0"; an exponent form falls back to one decimal.
    const int decimals =
        point < 0 || shortest.contains(QLatin1Char('e')) ? 1 : int(shortest.size() - point - 1);
    return QString::number(*value, 'f', std::max(1, decimals));
}

QString formatShare(const std::optional<double> &share) {
    if (!share)
        return QStringLiteral("—");
    // The share is rounded to a whole percent: 1/3 gives "33%".
    return QStringLiteral("%1%").arg(qRound(*share * 100));
}

QStringList summaryHeadings(const GlucoseTargets &targets) {
    // count, mean, standard deviation, coefficient of variation, lowest, highest, at or above the
    // limit, most in a row above it, below the low limit, below the severe limit
    return {QStringLiteral("检测次数"),
            QStringLiteral("平均值"),
            QStringLiteral("标准差"),
            QStringLiteral("变异系数"),
            QStringLiteral("最低"),
            QStringLiteral("最高"),
            QStringLiteral("达到或超过上限"),
            QStringLiteral("连续超限最多"),
            QStringLiteral("低于") + limitText(targets.low),
            QStringLiteral("低于") + limitText(GlucoseTargets::severeLow)};
}

QStringList summaryFigures(const ReadingStatistics &s) {
    const bool any = s.count() > 0;
    // "n times (share)"
    const auto times = [any](int n, const std::optional<double> &share) {
        // With no readings the counts read "—" rather than "0次（—）".
        return any ? QStringLiteral("%1次（%2）").arg(n).arg(formatShare(share)) : QStringLiteral("—");
    };
    return {QString::number(s.count()),
            formatFigure(s.mean),
            formatFigure(s.standardDeviation, 2),
            formatPercent(s.coefficientOfVariation ? std::optional(*s.coefficientOfVariation * 100)
                                                   : std::nullopt),
            formatReadingFigure(s.lowest),
            formatReadingFigure(s.highest),
            times(s.atOrAboveLimit, s.shareAtOrAboveLimit),
            any ? QStringLiteral("%1次").arg(s.longestRunAtOrAboveLimit) : QStringLiteral("—"),
            times(s.belowLow, s.shareBelowLow),
            times(s.belowSevere, s.shareBelowSevere)};
}

QString formatPercent(const std::optional<double> &percent) {
    if (!percent)
        return QStringLiteral("—");
    return QString::number(*percent, 'f', 1) + QLatin1Char('%');
}

A1cEstimate estimateA1c(const ReadingStatistics &fasting, const ReadingStatistics &postMeal) {
    A1cEstimate e;
    // The set counts a date once even when both series have readings on it.
    QSet<QDate> dates;
    double sum = 0;
    for (const ReadingStatistics *s : {&fasting, &postMeal}) {
        for (const CountedReading &r : s->readings) {
            dates.insert(r.date);
            sum += r.number;
            ++e.count;
        }
    }
    e.days = int(dates.size());
    if (e.count)
        e.mean = sum / e.count;
    // Without a mean, or on fewer than minimumDays distinct dates, a1c stays empty and a1cFigure
    // writes the reason instead.
    if (e.mean && e.days >= A1cEstimate::minimumDays)
        e.a1c = A1cEstimate::a1cOfMean(*e.mean);
    return e;
}

QString a1cFigure(const A1cEstimate &e) {
    if (e.a1c)
        return formatPercent(e.a1c);
    // "— (needs readings on at least 14 days; n so far)"
    return QStringLiteral("—（需至少%1天的检测记录，现有%2天）").arg(A1cEstimate::minimumDays).arg(e.days);
}

QString weekSpan(const WeekMean &w) {
    // Month and day only, without a year or zero padding.
    return QStringLiteral("%1.%2–%3.%4")
        .arg(w.first.month())
        .arg(w.first.day())
        .arg(w.last.month())
        .arg(w.last.day());
}

QString weekFigure(const WeekMean &w) {
    if (!w.mean)
        return QStringLiteral("—");
    return QStringLiteral("%1（%2次）").arg(formatFigure(w.mean)).arg(w.count); // "mean (n readings)"
}

} // namespace radirivo
