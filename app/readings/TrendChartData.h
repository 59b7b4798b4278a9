#pragma once

#include "readings/GlucoseTargets.h"
#include "readings/ReadingStore.h"

#include <QList>
#include <QStringList>
#include <algorithm>

namespace radirivo {

// The texts and limits of a series' chart.
struct ChartSpec {
    double limit;           // normal upper limit L, mmol/L
    QString titlePrefix;    // "【空腹】"
    QString readingsLegend; // legend of the readings line
    QString limitLegend;    // legend of the limit line, with the limit in force
    double low;             // the low limit, mmol/L
    QString lowLegend;      // legend of the low line
    SeriesKind kind;
};
ChartSpec chartSpec(SeriesKind kind, const GlucoseTargets &targets = {});

// What the chart draws: row r is reading r + 1 in file order.
struct ChartData {
    QList<double> values; // the readings line
    QList<double> limits; // the limit line, L at every row
    QStringList labels;   // "M.D" up to 21 readings, the reading's number from 22
    int k = 2;            // the value axis runs from 0 to k x L
    double limit = 0;
    double low = 0; // the low line
    QString title;

    double axisMaximum() const { return k * limit; }
    int majorDivisions() const { return 2 * k; }

    // A reading outside 0 to k x L has no place on the fixed scale. It is drawn
    // at the nearer edge of the plot, marked and with its value, never left out.
    // k x L is not exact in binary (3 x 6.1 falls just short of 18.3), so a
    // reading at the very top is allowed that rounding.
    bool offScale(qsizetype row) const {
        return values[row] > axisMaximum() * (1 + 1e-12) || values[row] < 0;
    }
    double plotted(qsizetype row) const { return std::clamp(values[row], 0.0, axisMaximum()); }
    bool atOrAboveLimit(qsizetype row) const { return GlucoseTargets::atOrAbove(values[row], limit); }
    bool belowLow(qsizetype row) const { return GlucoseTargets::below(values[row], low); }
};

// Readings up to this count are labelled by date, more by number.
constexpr int maxDateLabels = 21;

// How many readings apart the labels under the axis stand: every one while
// labels of widestLabel plus gap fit in slotWidth, the width one reading has,
// else the smallest of 2, 5, 10, 20, 50, ... that makes them fit. Dates and
// numbers follow this one rule.
int axisLabelStep(qsizetype n, double slotWidth, double widestLabel, double gap);

// 2 when the largest reading is within 2 x L, else 3.
int scaleFactor(double limit, const QList<double> &values);

struct ChartBuild {
    enum class Status { Ok, TooFew, NotANumber };
    Status status = Status::Ok;
    ChartData data;
    QString message; // what to tell the user when the chart cannot be drawn
};

// From the series text without its header (records split at "||"), against the targets in force.
ChartBuild chartDataFor(SeriesKind kind, const QString &textWithoutHeader,
                        const GlucoseTargets &targets = {});

} // namespace radirivo
