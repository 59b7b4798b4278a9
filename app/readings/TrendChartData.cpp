#include "readings/TrendChartData.h"

#include "readings/ReadingValue.h"

#include <QDate>

namespace radirivo {

ChartSpec chartSpec(SeriesKind kind, const GlucoseTargets &targets) {
    const bool fasting = kind == SeriesKind::Fasting;
    const double limit = targets.upper(kind);
    return {limit, fasting ? QStringLiteral("【空腹】") : QStringLiteral("【餐后2小时】"),
            fasting ? QStringLiteral("空腹血糖") : QStringLiteral("餐后2小时血糖"),
            // "normal upper limit (<6.1)"
            QStringLiteral("正常值上限（<%1）").arg(limitText(limit)), targets.low,
            // "hypoglycaemia limit (<3.9)"
            QStringLiteral("低血糖界限（<%1）").arg(limitText(targets.low)), kind};
}

int scaleFactor(double limit, const QList<double> &values) {
    double largest = 0;
    for (double v : values)
        largest = std::max(largest, v);
    return 2 * limit >= largest ? 2 : 3;
}

int axisLabelStep(qsizetype n, double slotWidth, double widestLabel, double gap) {
    const double needed = widestLabel + gap;
    // 1, 2, 5, 10, 20, 50, ...: steps a reader counts in.
    for (qint64 decade = 1; decade < qint64(n) * 10; decade *= 10) {
        for (const int m : {1, 2, 5}) {
            if (double(decade * m) * slotWidth >= needed)
                return int(decade * m);
        }
    }
    // Not even one label more fits: the first stands alone.
    return int(std::max<qsizetype>(n, 1));
}

namespace {

// "M.D" without leading zeros: 2024-03-05 gives 3.5.
QString dateLabel(QStringView dateField) {
    const QDate d = QDate::fromString(dateField.toString(), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return dateField.toString(); // a hand-edited date is shown as it stands
    return QStringLiteral("%1.%2").arg(d.month()).arg(d.day());
}

} // namespace

ChartBuild chartDataFor(SeriesKind kind, const QString &textWithoutHeader, const GlucoseTargets &targets) {
    ChartBuild out;
    const ChartSpec style = chartSpec(kind, targets);
    const QList<QStringView> records = QStringView(textWithoutHeader).split(QStringLiteral("||"));
    const qsizetype n = records.size();
    if (n < 2) {
        out.status = ChartBuild::Status::TooFew;
        // "at least 2 blood-glucose readings must be entered before a curve can be shown"
        out.message = QStringLiteral("必须录入至少2个以上血糖监测数据，才能显示曲线");
        return out;
    }
    ChartData &data = out.data;
    data.limit = style.limit;
    data.low = style.low;
    data.values.reserve(n);
    data.labels.reserve(n);
    for (qsizetype r = 0; r < n; ++r) {
        const QStringView record = records[r];
        const qsizetype semi = record.indexOf(QLatin1Char(';'));
        QStringView field0 = semi < 0 ? record : record.left(semi);
        QStringView field1 = semi < 0 ? QStringView() : record.mid(semi + 1);
        if (const qsizetype more = field1.indexOf(QLatin1Char(';')); more >= 0)
            field1 = field1.left(more);
        const auto v = readingNumber(field1);
        if (!v) {
            out.status = ChartBuild::Status::NotANumber;
            // "the value of record n is not a number; the curve cannot be shown"
            out.message = QStringLiteral("第%1条记录的检测值“%2”不是数字，无法显示曲线")
                              .arg(r + 1)
                              .arg(field1.toString());
            out.data = {};
            return out;
        }
        data.values.append(*v);
        data.labels.append(n <= maxDateLabels ? dateLabel(field0) : QString::number(r + 1));
    }
    // Every row carries the limit, a reading of 0 included.
    data.limits = QList<double>(n, style.limit);
    data.k = scaleFactor(style.limit, data.values);
    data.title =
        style.titlePrefix + QStringLiteral(" 最近") + QString::number(n) + QStringLiteral("次的检测走势图");
    return out;
}

} // namespace radirivo
