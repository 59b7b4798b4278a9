#pragma once

#include "readings/ReadingStore.h"

#include <QList>
#include <QStringList>

namespace radirivo {

// The fixed texts and limit of a series' chart.
struct ChartSpec {
    double limit;           // normal upper limit L, mmol/L
    QString titlePrefix;    // "【空腹】"
    QString readingsLegend; // legend of the readings line
    QString limitLegend;    // legend of the limit line
};
const ChartSpec &chartSpec(SeriesKind kind);

// What the chart draws: row r is reading r + 1 in file order.
struct ChartData {
    QList<double> values; // the readings line
    QList<double> limits; // the limit line, L at every row
    QStringList labels;   // "M.D" up to 21 readings, the reading's number from 22
    int k = 2;            // the value axis runs from 0 to k x L
    double limit = 0;
    QString title;

    double axisMaximum() const { return k * limit; }
    int majorDivisions() const { return 2 * k; }
};

// Readings up to this count are labelled by date, more by number.
constexpr int maxDateLabels = 21;

// 2 when the largest reading is within 2 x L, else 3.
int scaleFactor(double limit, const QList<double> &values);

struct ChartBuild {
    enum class Status { Ok, TooFew, NotANumber };
    Status status = Status::Ok;
    ChartData data;
    QString message; // what to tell the user when the chart cannot be drawn
};

// From the series text without its header (records split at "||").
ChartBuild chartDataFor(SeriesKind kind, const QString &textWithoutHeader);

} // namespace radirivo
