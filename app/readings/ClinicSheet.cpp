#include "readings/ClinicSheet.h"

#include "platform/Dialogs.h"
#include "readings/ReadingCsv.h"
#include "readings/TrendChartData.h"

#include <QFontMetricsF>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace radirivo {

namespace {

// Inks that stay apart on a black-and-white printer by their line style, not their hue.
const QColor ink(26, 26, 26);
const QColor quiet(96, 96, 96);
const QColor heading(0, 51, 102);
const QColor readingInk(0, 70, 160);
const QColor limitInk(180, 0, 0);
const QColor lowLineInk(110, 0, 150);
const QColor rule(150, 150, 150);
const QColor grid(205, 205, 205);
const QColor headerFill(232, 232, 232);
const QColor stripeFill(244, 244, 244);

// A face with every Chinese character, a plain one first: easier on older eyes.
const QStringList faces = {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                           QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun")};

// Point sizes in the sheet's unit of 0.1 mm (1 pt = 0.3528 mm).
QFont sheetFont(double points, bool bold = false) {
    QFont f;
    f.setFamilies(faces);
    f.setPixelSize(std::max(1, int(std::lround(points * 254.0 / 72.0))));
    f.setBold(bold);
    return f;
}

void text(QPainter &p, const QRectF &box, int flags, const QString &s, const QFont &font,
          const QColor &colour = ink) {
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, flags | Qt::TextSingleLine, s);
}

// Text that must fit its box is set smaller rather than cut.
void fittedText(QPainter &p, const QRectF &box, int flags, const QString &s, double points, bool bold = false,
                const QColor &colour = ink) {
    QFont font = sheetFont(points, bold);
    const double wide = QFontMetricsF(font).horizontalAdvance(s);
    if (wide > box.width() - 8)
        font = sheetFont(std::max(points * 0.6, points * (box.width() - 8) / wide), bold);
    text(p, box, flags, s, font, colour);
}

QPen pen(const QColor &colour, double widthMm, Qt::PenStyle style = Qt::SolidLine) {
    QPen p(colour, widthMm * 10, style, Qt::FlatCap, Qt::MiterJoin);
    return p;
}

QString seriesName(SeriesKind kind) {
    return chartSpec(kind).readingsLegend; // "空腹血糖" / "餐后2小时血糖"
}

QString shortDate(const QDate &d) {
    return QStringLiteral("%1.%2").arg(d.month()).arg(d.day());
}

// The markers of the chart and its legend: a dot for a reading within the
// limits, a triangle pointing up for one at or above the upper limit and one
// pointing down for one below the low limit.
enum class Mark { Within, High, Low };

Mark markOf(double value, const ReadingStatistics &s) {
    if (GlucoseTargets::below(value, s.low))
        return Mark::Low;
    return GlucoseTargets::atOrAbove(value, s.limit) ? Mark::High : Mark::Within;
}

void marker(QPainter &p, const QPointF &at, Mark mark, const QColor &colour, double size = 1) {
    p.setPen(QPen(Qt::white, 3 * size));
    p.setBrush(colour);
    const double r = 13 * size;
    switch (mark) {
    case Mark::High:
        p.drawPolygon(QPolygonF{QPointF(at.x(), at.y() - r), QPointF(at.x() - r, at.y() + r * 0.75),
                                QPointF(at.x() + r, at.y() + r * 0.75)});
        break;
    case Mark::Low:
        p.drawPolygon(QPolygonF{QPointF(at.x(), at.y() + r), QPointF(at.x() - r, at.y() - r * 0.75),
                                QPointF(at.x() + r, at.y() - r * 0.75)});
        break;
    case Mark::Within:
        p.drawEllipse(at, 9.5 * size, 9.5 * size);
        break;
    }
    p.setBrush(Qt::NoBrush);
}

// The low line: dashes shorter than the limit line's, so the two stay apart in grey.
QPen lowLinePen() {
    QPen p = pen(lowLineInk, 0.45, Qt::CustomDashLine);
    p.setDashPattern({2, 2.5});
    return p;
}

// A table of text with rules above, below and under its header row, and a
// light fill behind the header.
struct Table {
    QList<double> columns; // widths
    double rowHeight;
    double headerHeight;
};

void paintTable(QPainter &p, const QPointF &at, const Table &t, const QStringList &header,
                const QList<QStringList> &rows, double points) {
    const double wide = std::accumulate(t.columns.begin(), t.columns.end(), 0.0);
    p.fillRect(QRectF(at.x(), at.y(), wide, t.headerHeight), headerFill);
    double x = at.x();
    for (int c = 0; c < header.size(); ++c) {
        fittedText(p, QRectF(x, at.y(), t.columns[c], t.headerHeight), Qt::AlignCenter, header[c], points,
                   true);
        x += t.columns[c];
    }
    double y = at.y() + t.headerHeight;
    for (const QStringList &row : rows) {
        x = at.x();
        for (int c = 0; c < row.size(); ++c) {
            const int align = c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
            const QRectF cell(x + (c == 0 ? 12 : 0), y, t.columns[c] - (c == 0 ? 12 : 0), t.rowHeight);
            fittedText(p, cell, align, row[c], points, c == 0);
            x += t.columns[c];
        }
        y += t.rowHeight;
        p.setPen(pen(grid, 0.15));
        p.drawLine(QPointF(at.x(), y), QPointF(at.x() + wide, y));
    }
    p.setPen(pen(ink, 0.35));
    p.drawLine(at, QPointF(at.x() + wide, at.y()));
    p.drawLine(QPointF(at.x(), y), QPointF(at.x() + wide, y));
    p.setPen(pen(ink, 0.2));
    p.drawLine(QPointF(at.x(), at.y() + t.headerHeight), QPointF(at.x() + wide, at.y() + t.headerHeight));
}

// The value axis: nice steps, from 0 to past both the largest reading and
// twice the limit, as the screen chart's scale starts from twice the limit.
struct ValueScale {
    double top;
    double step;
};

ValueScale valueScale(const ReadingStatistics &s) {
    const double wanted = std::max(2 * s.limit, s.highest.value_or(0) * 1.08);
    const double step = wanted <= 16 ? 2 : wanted <= 32 ? 4 : 10;
    return {std::ceil(wanted / step) * step, step};
}

// Days between the labels under the chart: about ten labels at most.
int dayStep(int days) {
    for (const int step : {1, 2, 5, 7, 14, 30, 61, 91, 182, 365, 730})
        if (days / step <= 10)
            return step;
    return days;
}

// The readings of each date of the period, both series, oldest date first.
struct DatedRow {
    QDate date;
    QString fasting, postMeal;
};

QString valuesOfDay(const QList<CountedReading> &readings, const ReadingStatistics &s) {
    QStringList values;
    for (const CountedReading &r : readings)
        values << r.value + readingMark(r.number, s.low, s.limit);
    return values.join(QLatin1Char('/'));
}

QList<DatedRow> datedRows(const ReportContent &c) {
    QMap<QDate, std::array<QList<CountedReading>, 2>> byDate;
    for (const CountedReading &r : c.fasting.readings)
        byDate[r.date][0].append(r);
    for (const CountedReading &r : c.postMeal.readings)
        byDate[r.date][1].append(r);
    QList<DatedRow> rows;
    for (auto it = byDate.cbegin(); it != byDate.cend(); ++it)
        rows.append(
            {it.key(), valuesOfDay(it.value()[0], c.fasting), valuesOfDay(it.value()[1], c.postMeal)});
    return rows;
}

// Layout of the page, top to bottom, in 0.1 mm.
constexpr double minChartHeight = 500;
constexpr double maxChartHeight = 680;
constexpr double rowHeight = 40;
constexpr double footerHeight = 50;

} // namespace

ClinicSheet::TableFit ClinicSheet::fitTable(int dates, int rowsPerGroup) {
    TableFit fit;
    fit.rowsPerGroup = std::max(rowsPerGroup, 1);
    // Three wide groups while they hold every date, four narrower ones after.
    fit.groups = dates <= 3 * fit.rowsPerGroup ? 3 : 4;
    fit.listed = std::min(dates, fit.groups * fit.rowsPerGroup);
    fit.leftOut = dates - fit.listed;
    // The rows shared out evenly over the groups, filled column by column.
    fit.rowsPerGroup = std::max(1, (fit.listed + fit.groups - 1) / fit.groups);
    return fit;
}

void ClinicSheet::paint(QPainter &painter) const {
    const QPaintDevice *device = painter.device();
    paint(painter, QRectF(0, 0, device->width(), device->height()));
}

void ClinicSheet::paint(QPainter &painter, const QRectF &page) const {
    const double scale = std::min(page.width() / width, page.height() / height);
    painter.save();
    painter.translate(page.left() + (page.width() - width * scale) / 2, page.top());
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintContent(painter);
    painter.restore();
}

bool ClinicSheet::print(Printer &printer, QString *error) const {
    QPainter painter;
    if (!printer.begin(painter, error))
        return false;
    paint(painter);
    return printer.end(painter, error);
}

QImage ClinicSheet::image(int pixelWidth) const {
    // The whole A4 sheet with its margins, drawn at twice the size and
    // reduced, which keeps small and bold type clean on screen.
    const int w = 2 * pixelWidth, h = int(std::lround(w * 297.0 / 210.0));
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    const double margin = w * 10.0 / 210.0;
    paint(painter, QRectF(margin, margin, w - 2 * margin, h - 2 * margin));
    painter.end();
    return picture.scaledToWidth(pixelWidth, Qt::SmoothTransformation);
}

void ClinicSheet::paintContent(QPainter &p) const {
    double y = paintHeader(p, 0);
    y = paintStatistics(p, y + 30);
    // The charts take what the readings table leaves, within bounds.
    const double bottom = height - footerHeight - 20;
    const double room = bottom - y - 2 * 20 - 40;
    const double tableWanted = 55 + (std::ceil(datedRows(content_).size() / 3.0) + 1) * rowHeight;
    const double chart = std::clamp((room - tableWanted) / 2, minChartHeight, maxChartHeight);
    const QRectF fastingChart(0, y + 20, width, chart);
    paintChart(p, fastingChart, SeriesKind::Fasting);
    const QRectF postMealChart(0, fastingChart.bottom() + 20, width, chart);
    paintChart(p, postMealChart, SeriesKind::PostMeal);
    paintReadings(p, QRectF(0, postMealChart.bottom() + 40, width, bottom - (postMealChart.bottom() + 40)));
    paintFooter(p);
}

double ClinicSheet::paintHeader(QPainter &p, double y) const {
    // "blood-glucose report"
    text(p, QRectF(0, y, width, 90), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("血糖监测报告"),
         sheetFont(20, true), heading);
    // "for the doctor's reference"
    text(p, QRectF(0, y, width, 90), Qt::AlignRight | Qt::AlignBottom, QStringLiteral("供就诊时参考"),
         sheetFont(10), quiet);
    y += 100;
    p.setPen(pen(heading, 0.6));
    p.drawLine(QPointF(0, y), QPointF(width, y));
    y += 15;

    const QFont label = sheetFont(10.5);
    const QFont value = sheetFont(10.5, true);
    const double line = 55;
    auto field = [&](double x, double top, const QString &name, const QString &shown, double room) {
        p.setFont(label);
        const double nameWidth = QFontMetricsF(label).horizontalAdvance(name);
        text(p, QRectF(x, top, nameWidth + 2, line), Qt::AlignLeft | Qt::AlignVCenter, name, label, quiet);
        text(p, QRectF(x + nameWidth, top, room - nameWidth, line), Qt::AlignLeft | Qt::AlignVCenter, shown,
             value);
        return x + nameWidth;
    };
    // The name set with the targets, or given at registration; without one the
    // patient writes it by hand, since the account may be a nickname or the public account.
    const QString &name = content_.targets.patientName;
    const double nameEnd = field(0, y, QStringLiteral("姓名："), name, 600); // name
    if (name.isEmpty()) {
        p.setPen(pen(ink, 0.2));
        p.drawLine(QPointF(nameEnd + 5, y + line - 10), QPointF(560, y + line - 10));
    }
    field(620, y, QStringLiteral("帐号："), content_.account, 620); // account
    field(1300, y, QStringLiteral("打印日期："), content_.today.toString(QStringLiteral("yyyy-MM-dd")),
          600); // printed on
    y += line;
    field(0, y, QStringLiteral("时段："), content_.periodText(), width); // period
    return y + line;
}

double ClinicSheet::paintStatistics(QPainter &p, double y) const {
    // "statistics (mmol/L)"
    text(p, QRectF(0, y, width, 55), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("统计（单位：mmol/L）"),
         sheetFont(12, true), heading);
    y += 60;
    // The series, then count, mean, deviation, variation, lowest, highest, high, run, low, severe low,
    // a size smaller than the other tables so that all ten fit their headings.
    const Table summary{{415, 145, 115, 115, 145, 75, 75, 240, 205, 185, 185}, 52, 56};
    QList<QStringList> rows;
    for (const SeriesKind kind : {SeriesKind::Fasting, SeriesKind::PostMeal}) {
        const ReadingStatistics &s = content_.of(kind);
        // "<kind> (limit 6.1)"
        rows << QStringList{csvKindName(kind) + QStringLiteral("（上限") + limitText(s.limit) +
                            QStringLiteral("）")} +
                    summaryFigures(s);
    }
    paintTable(p, QPointF(0, y), summary, QStringList{QString()} + summaryHeadings(content_.targets), rows,
               9);
    y += summary.headerHeight + 2 * summary.rowHeight + 25;

    // The weekly means, oldest week first.
    const Table weekly{{410, 372.5, 372.5, 372.5, 372.5}, 52, 56};
    QStringList header{QStringLiteral("近4周每周平均值")}; // the mean of each of the last 4 weeks
    for (const WeekMean &w : content_.fasting.lastWeeks)
        header << weekSpan(w);
    rows.clear();
    for (const SeriesKind kind : {SeriesKind::Fasting, SeriesKind::PostMeal}) {
        QStringList row{seriesName(kind)};
        for (const WeekMean &w : content_.of(kind).lastWeeks)
            row << weekFigure(w);
        rows << row;
    }
    paintTable(p, QPointF(0, y), weekly, header, rows, 10);
    y += weekly.headerHeight + 2 * weekly.rowHeight + 15;

    // The estimate, named as one, with what it rests on.
    const A1cEstimate a1c = content_.a1c();
    {
        const QFont label = sheetFont(10.5);
        const QFont value = sheetFont(10.5, true);
        // "estimated HbA1c:"
        const QString name = QStringLiteral("估算糖化血红蛋白：");
        const double nameWidth = QFontMetricsF(label).horizontalAdvance(name);
        text(p, QRectF(0, y, nameWidth + 2, 50), Qt::AlignLeft | Qt::AlignVCenter, name, label, quiet);
        const QString figure = a1cFigure(a1c);
        const double figureWidth = QFontMetricsF(value).horizontalAdvance(figure);
        text(p, QRectF(nameWidth, y, figureWidth + 2, 50), Qt::AlignLeft | Qt::AlignVCenter, figure, value);
        if (a1c.a1c)
            // "from the n fasting and post-meal readings of m days"
            text(p, QRectF(nameWidth + figureWidth + 20, y, width, 50), Qt::AlignLeft | Qt::AlignVCenter,
                 QStringLiteral("（由%1天共%2次空腹及餐后检测值的平均值%3 mmol/L估算）")
                     .arg(a1c.days)
                     .arg(a1c.count)
                     .arg(formatFigure(a1c.mean)),
                 sheetFont(9), quiet);
    }
    y += 55;

    // What the figures leave out, so that a count never silently disagrees with the list.
    QStringList skipped;
    for (const SeriesKind kind : {SeriesKind::Fasting, SeriesKind::PostMeal}) {
        const ReadingStatistics &s = content_.of(kind);
        if (s.notNumbers)
            skipped << QStringLiteral("%1%2条检测值不是数字").arg(seriesName(kind)).arg(s.notNumbers);
        if (s.undated)
            skipped << QStringLiteral("%1%2条日期无法识别").arg(seriesName(kind)).arg(s.undated);
    }
    // That both estimates come from finger-stick readings, not a laboratory, and how the limit counts.
    const QString limits =
        QStringLiteral("估算糖化血红蛋白和变异系数（标准差÷平均值）均根据指尖血糖检测值估算，"
                       "仅供参考；达到或超过正常值上限即计入“达到或超过上限”。");
    const QString note = skipped.isEmpty()
                             ? limits
                             : limits + QStringLiteral("未计入统计：") + skipped.join(QStringLiteral("，")) +
                                   QStringLiteral("。"); // left out of the figures
    fittedText(p, QRectF(0, y, width, 45), Qt::AlignLeft | Qt::AlignVCenter, note, 8.5, false, quiet);
    return y + 45;
}

void ClinicSheet::paintChart(QPainter &p, const QRectF &area, SeriesKind kind) const {
    const ReadingStatistics &s = content_.of(kind);
    const ChartSpec style = chartSpec(kind, content_.targets);

    // Title at the left, legend at the right.
    const double titleHeight = 55;
    text(p, QRectF(area.left(), area.top(), 800, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
         seriesName(kind) + QStringLiteral("走势"), sheetFont(12, true), heading); // trend
    text(p, QRectF(area.left(), area.top() + titleHeight, 300, 40), Qt::AlignLeft | Qt::AlignVCenter,
         QStringLiteral("mmol/L"), sheetFont(8), quiet);
    {
        // Two rows at the right: the lines beside the title, the markers below them.
        const QFont legend = sheetFont(9);
        const QFontMetricsF m(legend);
        struct Entry {
            double swatchWidth;
            std::function<void(const QPointF &mid)> swatch;
            QString text;
        };
        const auto row = [&](const QList<Entry> &entries, double top, double tall) {
            double total = 0;
            for (const Entry &e : entries)
                total += e.swatchWidth + 15 + m.horizontalAdvance(e.text) + 35;
            double x = area.right() - total + 35;
            for (const Entry &e : entries) {
                e.swatch(QPointF(x + e.swatchWidth / 2, top + tall / 2));
                x += e.swatchWidth + 15;
                text(p, QRectF(x, top, m.horizontalAdvance(e.text) + 10, tall),
                     Qt::AlignLeft | Qt::AlignVCenter, e.text, legend);
                x += m.horizontalAdvance(e.text) + 35;
            }
        };
        const auto line = [&](const QPen &linePen) {
            return [&p, linePen](const QPointF &mid) {
                p.setPen(linePen);
                p.drawLine(QPointF(mid.x() - 40, mid.y()), QPointF(mid.x() + 40, mid.y()));
            };
        };
        row({{80,
              [&](const QPointF &mid) {
                  line(pen(readingInk, 0.5))(mid);
                  marker(p, mid, Mark::Within, readingInk);
              },
              QStringLiteral("检测值")}, // readings
             {80, line(pen(limitInk, 0.45, Qt::DashLine)), style.limitLegend},
             {80, line(lowLinePen()), style.lowLegend}},
            area.top(), titleHeight);
        row({{30, [&](const QPointF &mid) { marker(p, mid + QPointF(0, 3), Mark::High, readingInk); },
              QStringLiteral("达到或超过上限")}, // at or above the limit
             {30, [&](const QPointF &mid) { marker(p, mid - QPointF(0, 3), Mark::Low, readingInk); },
              QStringLiteral("低于") + limitText(s.low)}}, // below the low limit
            area.top() + titleHeight, 40);
    }

    // Room at the left for the values, at the right for the limit's figure.
    const QRectF plot(area.left() + 110, area.top() + titleHeight + 50, area.width() - 110 - 90,
                      area.height() - titleHeight - 50 - 60);
    const ValueScale scale = valueScale(s);
    auto yOf = [&](double v) { return plot.bottom() - v / scale.top * plot.height(); };

    // Value grid and its labels.
    const QFont axis = sheetFont(8.5);
    for (double v = 0; v <= scale.top + 1e-9; v += scale.step) {
        const double y = yOf(v);
        if (v > 0) {
            p.setPen(pen(grid, 0.15));
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
        text(p, QRectF(area.left(), y - 25, 95, 50), Qt::AlignRight | Qt::AlignVCenter, QString::number(v),
             axis, quiet);
    }

    // The date axis spans the period, one slot a day.
    const QDate first = content_.spanFirst(), last = content_.spanLast();
    const int days = int(first.daysTo(last)) + 1;
    const double slot = plot.width() / days;
    auto xOfDay = [&](const QDate &d) { return plot.left() + (first.daysTo(d) + 0.5) * slot; };
    const int step = dayStep(days);
    const bool years = first.year() != last.year();
    for (int d = 0; d < days; d += step) {
        const QDate date = first.addDays(d);
        const double x = xOfDay(date);
        p.setPen(pen(rule, 0.2));
        p.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 12));
        const QString label =
            years ? QStringLiteral("%1.%2").arg(date.year()).arg(shortDate(date)) : shortDate(date);
        text(p, QRectF(x - 150, plot.bottom() + 14, 300, 40), Qt::AlignHCenter | Qt::AlignTop, label, axis,
             quiet);
    }

    // The limit and the low limit, dashed, labelled at their right ends; on a
    // tall scale the low figure steps down clear of the limit's.
    p.setPen(pen(limitInk, 0.45, Qt::DashLine));
    p.drawLine(QPointF(plot.left(), yOf(s.limit)), QPointF(plot.right(), yOf(s.limit)));
    text(p, QRectF(plot.right() + 10, yOf(s.limit) - 25, 80, 50), Qt::AlignLeft | Qt::AlignVCenter,
         limitText(s.limit), sheetFont(8.5, true), limitInk);
    p.setPen(lowLinePen());
    p.drawLine(QPointF(plot.left(), yOf(s.low)), QPointF(plot.right(), yOf(s.low)));
    const double lowLabelY = std::max(yOf(s.low), yOf(s.limit) + 34);
    text(p, QRectF(plot.right() + 10, lowLabelY - 25, 80, 50), Qt::AlignLeft | Qt::AlignVCenter,
         limitText(s.low), sheetFont(8.5, true), lowLineInk);

    // Axes over the grid.
    p.setPen(pen(ink, 0.3));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());

    if (s.readings.isEmpty()) {
        // "no readings in this period"
        text(p, plot, Qt::AlignCenter, QStringLiteral("该时段没有检测数据"), sheetFont(11), quiet);
        return;
    }

    // Readings of one day share its slot, side by side in the order entered.
    QList<QPointF> points;
    for (qsizetype i = 0; i < s.readings.size();) {
        qsizetype j = i;
        while (j < s.readings.size() && s.readings[j].date == s.readings[i].date)
            ++j;
        const double left = xOfDay(s.readings[i].date) - slot / 2;
        for (qsizetype k = i; k < j; ++k)
            points.append(
                QPointF(left + (double(k - i) + 0.5) / double(j - i) * slot, yOf(s.readings[k].number)));
        i = j;
    }
    p.setPen(pen(readingInk, 0.5));
    p.drawPolyline(points.constData(), int(points.size()));
    // Markers shrink as readings crowd, so each stays apart from the next.
    const double markerSize = std::clamp(plot.width() / double(points.size()) / 22, 0.45, 1.0);
    for (qsizetype k = 0; k < points.size(); ++k)
        marker(p, points[k], markOf(s.readings[k].number, s), readingInk, markerSize);

    // Each value beside its point while they have room, else only the latest
    // highest and lowest: above a point that stands higher than its
    // neighbours' middle, below one that stands lower, so the line runs clear
    // of its figures.
    const bool roomy = plot.width() / double(points.size()) >= 55;
    qsizetype highestAt = 0, lowestAt = 0;
    for (qsizetype k = 0; k < points.size(); ++k) {
        if (s.readings[k].number >= s.readings[highestAt].number)
            highestAt = k;
        if (s.readings[k].number <= s.readings[lowestAt].number)
            lowestAt = k;
    }
    const QFont valueFont = sheetFont(7.5);
    const QFontMetricsF metrics(valueFont);
    for (qsizetype k = 0; k < points.size(); ++k) {
        if (!roomy && k != highestAt && k != lowestAt)
            continue;
        const double before = points[std::max<qsizetype>(k - 1, 0)].y();
        const double after = points[std::min<qsizetype>(k + 1, points.size() - 1)].y();
        const bool above = points[k].y() <= (before + after) / 2 + 0.01;
        const QString shown = s.readings[k].value;
        const double w = metrics.horizontalAdvance(shown) + 8, h = metrics.height();
        QRectF box(points[k].x() - w / 2, above ? points[k].y() - 16 - h : points[k].y() + 16, w, h);
        // Inside the plot, clear of the legend above it.
        if (box.top() < plot.top())
            box.moveTop(points[k].y() + 16);
        box.moveLeft(std::clamp(box.left(), plot.left() + 4, plot.right() - w));
        p.fillRect(box, QColor(255, 255, 255, 220));
        text(p, box, Qt::AlignCenter, shown, valueFont, ink);
    }
}

void ClinicSheet::paintReadings(QPainter &p, const QRectF &area) const {
    const QList<DatedRow> rows = datedRows(content_);
    // "readings" and, when some do not fit, how many earlier days are left out
    const double titleHeight = 55;
    const int capacity = int((area.height() - titleHeight - rowHeight) / rowHeight);
    const TableFit fit = fitTable(int(rows.size()), capacity);
    QString title = QStringLiteral("检测记录");
    text(p, QRectF(area.left(), area.top(), width, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, title,
         sheetFont(12, true), heading);
    // "↑ at or above the normal upper limit  ↓ below 3.9"
    QString aside = QStringLiteral("↑ 达到或超过正常值上限　↓ 低于") + limitText(content_.targets.low);
    if (fit.leftOut)
        // "the earliest n days are not listed"
        aside = QStringLiteral("较早的%1天未列出（可导出CSV查看全部）　").arg(fit.leftOut) + aside;
    text(p, QRectF(area.left(), area.top(), width, titleHeight), Qt::AlignRight | Qt::AlignVCenter, aside,
         sheetFont(9), quiet);

    const double top = area.top() + titleHeight;
    if (rows.isEmpty()) {
        text(p, QRectF(area.left(), top, width, 3 * rowHeight), Qt::AlignCenter,
             QStringLiteral("该时段没有检测数据"), sheetFont(11), quiet);
        return;
    }
    const double groupWidth = width / fit.groups;
    const double gap = 20;
    // The date whole, "2024-03-05": a sheet that spans a new year stays plain.
    const double columns[3] = {0.38, 0.31, 0.31};
    const double points = fit.groups == 3 ? 9.5 : 8.5;
    const qsizetype firstListed = rows.size() - fit.listed;
    for (int g = 0; g < fit.groups && qsizetype(g) * fit.rowsPerGroup < fit.listed; ++g) {
        const double left = area.left() + g * groupWidth + (g ? gap / 2 : 0);
        const double inner = groupWidth - gap / 2 - (g ? gap / 2 : 0);
        auto cell = [&](int c, double y) {
            double x = left;
            for (int k = 0; k < c; ++k)
                x += columns[k] * inner;
            return QRectF(x, y, columns[c] * inner, rowHeight);
        };
        // date, fasting, post-meal
        p.fillRect(QRectF(left, top, inner, rowHeight), headerFill);
        const QStringList header{QStringLiteral("日期"), QStringLiteral("空腹"), QStringLiteral("餐后2小时")};
        for (int c = 0; c < 3; ++c)
            fittedText(p, cell(c, top), Qt::AlignCenter, header[c], points, true);
        double y = top + rowHeight;
        for (int r = 0; r < fit.rowsPerGroup; ++r) {
            const qsizetype index = firstListed + qsizetype(g) * fit.rowsPerGroup + r;
            if (index >= rows.size())
                break;
            const DatedRow &row = rows[index];
            if (r % 2)
                p.fillRect(QRectF(left, y, inner, rowHeight), stripeFill);
            fittedText(p, cell(0, y), Qt::AlignCenter, row.date.toString(QStringLiteral("yyyy-MM-dd")),
                       points);
            // A day with a marked reading stands out in bold as well.
            const auto marked = [](const QString &values) {
                return values.contains(u'↑') || values.contains(u'↓');
            };
            fittedText(p, cell(1, y), Qt::AlignCenter, row.fasting, points, marked(row.fasting));
            fittedText(p, cell(2, y), Qt::AlignCenter, row.postMeal, points, marked(row.postMeal));
            y += rowHeight;
        }
        p.setPen(pen(ink, 0.3));
        p.drawLine(QPointF(left, top), QPointF(left + inner, top));
        p.drawLine(QPointF(left, y), QPointF(left + inner, y));
        p.setPen(pen(ink, 0.2));
        p.drawLine(QPointF(left, top + rowHeight), QPointF(left + inner, top + rowHeight));
    }
}

void ClinicSheet::paintFooter(QPainter &p) const {
    const QRectF box(0, height - footerHeight, width, footerHeight);
    p.setPen(pen(rule, 0.2));
    p.drawLine(box.topLeft(), box.topRight());
    // "made by <application> from the readings kept on this computer"
    text(p, box, Qt::AlignLeft | Qt::AlignVCenter,
         applicationTitle() + QStringLiteral("根据本机保存的检测记录生成"), sheetFont(8), quiet);
    text(p, box, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("第1页，共1页"), sheetFont(8),
         quiet); // page 1 of 1
}

} // namespace radirivo
