// The chart picture: readings beyond the fixed scale stay visible at its edge,
// marked and with their value, on screen, in the BMP and on paper; the labels
// under the axis are thinned only when they do not fit.
#include "readings/ChartPanel.h"
#include "readings/Form4.h"
#include "readings/mdlSavePIC.h"
#include "support/ImagePrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace radirivo::test {
namespace {

// Full panel width by 290 pixels, the size each render uses unless a case narrows it.
const QSize chartSize(ChartPanel::panelWidth, 290);

// Dates the values one day apart from 2024-03-01 and writes them with QString::number, so -2 and
// 30 reach the parser as "-2" and "30". A build that is not Ok fails the calling test but its data
// is still returned.
ChartData chartOf(SeriesKind kind, const QList<double> &values) {
    QStringList records;
    for (qsizetype i = 0; i < values.size(); ++i)
        records << QDate(2024, 3, 1).addDays(i).toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(';') +
                       QString::number(values[i]);
    const ChartBuild b = chartDataFor(kind, records.join(QStringLiteral("||")));
    EXPECT_EQ(b.status, ChartBuild::Status::Ok);
    return b.data;
}

// Pixels of the colour inside the rectangle.
int countColour(const QImage &image, const QRect &area, QRgb colour) {
    int found = 0;
    // Clipping to the image keeps pixel() in bounds when the rectangle reaches past an edge, as a
    // marker box near the plot border can.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            found += image.pixel(x, y) == colour;
    return found;
}

// Fasting 20.5 exceeds 3 x 6.1 = 18.3, post-meal 30 exceeds 3 x 7.8 = 23.4, and -2 lies below the
// axis floor of 0.
TEST(TrendChart, AReadingBeyondTheScaleIsDrawnAtTheEdgeMarkedAndWithItsValue) {
    struct Case {
        const char *what;
        SeriesKind kind;
        QList<double> values;
        qsizetype row; // the reading beyond the scale
        bool top;
    } const cases[] = {
        {"fasting 20.5 above 18.3", SeriesKind::Fasting, {5.6, 6.2, 20.5, 6.0, 7.1}, 2, true},
        {"the last post-meal reading above 23.4", SeriesKind::PostMeal, {7.2, 8.1, 30}, 2, true},
        {"the first reading below 0", SeriesKind::Fasting, {-2, 5.5, 6.4}, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ChartData data = chartOf(c.kind, c.values);
        EXPECT_TRUE(data.offScale(c.row));
        // plotted clamps such a reading to the nearest edge: the axis top for a high one, 0 for a
        // negative one.
        EXPECT_DOUBLE_EQ(data.plotted(c.row), c.top ? data.axisMaximum() : 0.0);
        TrendChartMarks marks;
        const QImage image = renderTrendChart(data, chartSize, &marks);

        const auto label = std::find_if(marks.valueLabels.begin(), marks.valueLabels.end(),
                                        [&](const auto &l) { return l.row == c.row; });
        ASSERT_NE(label, marks.valueLabels.end()) << "the reading's value is written";
        EXPECT_EQ(label->text, QString::number(c.values[c.row]));
        EXPECT_TRUE(label->offScale);
        // The value label is anchored, within a pixel, on the plot edge the reading was clamped
        // to.
        EXPECT_NEAR(label->at.y(), c.top ? marks.plot.top() : marks.plot.bottom(), 1.0);
        // Its text box must lie inside the image and between the plot's sides, within 30 pixels of
        // the edge and above the plot bottom where the axis labels go.
        EXPECT_TRUE(QRectF(image.rect()).contains(label->box));
        EXPECT_GE(label->box.left(), marks.plot.left()) << "clear of the value axis";
        EXPECT_LE(label->box.right(), marks.plot.right());
        EXPECT_LT(std::abs(label->box.center().y() - label->at.y()), 30) << "beside the edge";
        EXPECT_LE(label->box.bottom(), marks.plot.bottom()) << "clear of the axis labels";
        // The marker sits on the edge at the reading's place.
        const QRect around(int(label->at.x()) - 8, int(label->at.y()) - 14, 16, 28);
        // More than 10 pixels of exactly offScaleMarkerColour in a 16 by 28 box around the anchor
        // count as the marker.
        EXPECT_GT(countColour(image, around, offScaleMarkerColour), 10);
        // Only the off-scale reading's value label carries the flag.
        for (const auto &other : marks.valueLabels)
            EXPECT_EQ(other.offScale, other.row == c.row) << other.row;
    }

    // Within the scale, even at its very top, nothing is marked.
    const ChartData within = chartOf(SeriesKind::Fasting, {5.6, 18.3, 0, 6});
    // 18.3 equals the fasting top once k is 3, and 0 equals the floor; values on the edge are not
    // beyond it, so no marker pixel appears anywhere.
    for (qsizetype r = 0; r < within.values.size(); ++r)
        EXPECT_FALSE(within.offScale(r));
    const QImage plain = renderTrendChart(within, chartSize);
    EXPECT_EQ(countColour(plain, plain.rect(), offScaleMarkerColour), 0);
}

// The fasting series with 20.5 above 18.3 must show its marker in the panel's pixmap, in the BMP
// saved from the panel, and on the page printed from the Form4 preview.
TEST(TrendChart, AReadingBeyondTheScaleShowsOnScreenInTheBmpAndOnPaper) {
    TempHome home;
    ScriptedDialogs dialogs;
    ChartPanel panel(QStringLiteral("www.example.org"));
    const ChartData fasting = chartOf(SeriesKind::Fasting, {5.6, 6.2, 20.5, 6.0, 7.1});
    panel.DrawTrendChart(fasting, chartSpec(SeriesKind::Fasting));
    // Converted to RGB32 so each pixel reads as a plain RGB value for the exact colour match.
    const QImage onScreen = panel.Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(countColour(onScreen, onScreen.rect(), offScaleMarkerColour), 10);
    // The file is named by chartImageName for the series, inside the temporary home.
    ASSERT_TRUE(SavePanelAsBmp(&panel, home.file(chartImageName(SeriesKind::Fasting))));
    const QImage bmp(home.file(chartImageName(SeriesKind::Fasting)), "BMP");
    EXPECT_GT(countColour(bmp, bmp.rect(), offScaleMarkerColour), 10);

    ImagePrinter printer;
    // The preview is created and loaded only after the BMP has been saved, and is deleted once the
    // printed page is checked.
    auto *preview = new Form4(dialogs, printer);
    QString why;
    ASSERT_TRUE(preview->load(&why)) << why.toStdString();
    preview->PrintPage();
    // No message box may appear while loading or printing; their texts are shown if one does.
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(QLatin1Char('|')).toStdString();
    // Exactly one page image reaches ImagePrinter, and it must carry the marker.
    ASSERT_EQ(printer.pages.size(), 1);
    EXPECT_GT(countColour(printer.pages[0], printer.pages[0].rect(), offScaleMarkerColour), 10);
    delete preview;
}

// Pixels close to the colour, antialiased edges left out.
bool near(QRgb pixel, QRgb colour) {
    // Red, green and blue must each differ by less than 40; alpha is not compared.
    return std::abs(qRed(pixel) - qRed(colour)) < 40 && std::abs(qGreen(pixel) - qGreen(colour)) < 40 &&
           std::abs(qBlue(pixel) - qBlue(colour)) < 40;
}

TEST(TrendChart, LowsPointDownHighsPointUpAndTheLowLineIsDashedEvenInGrey) {
    // 2.8 and 3.5 below 3.9, 6.4 at or above 6.1, 5.0 and 3.9 within.
    const ChartData data = chartOf(SeriesKind::Fasting, {5.0, 2.8, 6.4, 3.9, 3.5});
    TrendChartMarks marks;
    const QImage image = renderTrendChart(data, chartSize, &marks);
    QList<qsizetype> lows, highs;
    // The lists keep row order. 2.8 and 3.5 are rows 1 and 4, and 6.4 is row 2, so rows 0 and 3
    // must get no mark at all.
    for (const auto &m : marks.pointMarks)
        (m.low ? lows : highs) << m.row;
    EXPECT_EQ(lows, (QList<qsizetype>{1, 4}));
    EXPECT_EQ(highs, (QList<qsizetype>{2}));

    // The shape, not the colour, tells them apart: in grey a downward triangle is
    // wide above its point and narrow below it, an upward one the other way round.
    const QImage grey =
        image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_RGB32);
    // A 15 by 15 box around each mark's centre is scanned, skipping the centre row; a pixel counts
    // as ink when its grey level is under 170.
    for (const auto &m : marks.pointMarks) {
        SCOPED_TRACE(m.row);
        int above = 0, below = 0;
        const int cx = int(std::lround(m.at.x())), cy = int(std::lround(m.at.y()));
        for (int y = cy - 7; y <= cy + 7; ++y)
            for (int x = cx - 7; x <= cx + 7; ++x)
                if (y != cy && qGray(grey.pixel(x, y)) < 170)
                    (y < cy ? above : below) += 1;
        // More than 40 ink pixels show a mark is present. A low mark needs at least 11 more above
        // than below, and a high mark the reverse.
        EXPECT_GT(above + below, 40) << "a dark mark in grey: " << above << " above, " << below << " below";
        if (m.low)
            EXPECT_GT(above, below + 10);
        else
            EXPECT_GT(below, above + 10);
    }

    // The low line at 3.9, in dashes across the plot.
    EXPECT_NEAR(marks.lowLineY, marks.plot.bottom() - 3.9 / data.axisMaximum() * marks.plot.height(), 1.0);
    // With a top reading of 6.4 the axis top is 12.2, so the line sits 3.9 / 12.2, about 32
    // percent of the plot height, above the plot's bottom.
    int dashes = 0;
    bool inDash = false;
    const int y = int(std::lround(marks.lowLineY));
    // Along the plot width, on the line's row and one row either side, each change from no low ink
    // to low ink starts a dash; more than 30 starts show the line is broken, not solid.
    for (int x = int(marks.plot.left()); x < int(marks.plot.right()); ++x) {
        const bool on = near(image.pixel(x, y), lowInk) || near(image.pixel(x, y - 1), lowInk) ||
                        near(image.pixel(x, y + 1), lowInk);
        dashes += on && !inDash;
        inDash = on;
    }
    EXPECT_GT(dashes, 30);
}

// Custom targets reach the legend texts, 7.25 keeping both decimals; the low swatch's accessible
// name repeats the low legend.
TEST(TrendChart, TheLegendsNameTheLimitsInForceSideBySideWithinThePanel) {
    ChartPanel panel(QStringLiteral("http://127.0.0.1:8731"));
    GlucoseTargets set;
    set.fastingUpper = 7.25;
    set.low = 4.5;
    panel.DrawTrendChart(chartOf(SeriesKind::Fasting, {5.6, 6.2}), chartSpec(SeriesKind::Fasting, set));
    EXPECT_EQ(panel.Label4->text(), "正常值上限（<7.25）");
    EXPECT_EQ(panel.lowLegend->text(), "低血糖界限（<4.5）");
    EXPECT_EQ(panel.lowSwatch->accessibleName(), "低血糖界限（<4.5）");
    // The legend widgets in left-to-right order. Each must be shown, lie within the panel, and
    // start no earlier than the right edge of the one before.
    QList<QWidget *> row{panel.Label1,    panel.Label3,    panel.Label2, panel.Label4,
                         panel.lowSwatch, panel.lowLegend, panel.Label17};
    for (qsizetype i = 0; i < row.size(); ++i) {
        SCOPED_TRACE(row[i]->objectName().toStdString());
        EXPECT_FALSE(row[i]->isHidden());
        EXPECT_TRUE(panel.rect().contains(row[i]->geometry()));
        if (auto *label = qobject_cast<QLabel *>(row[i]); label && !label->text().isEmpty()) {
            // A non-empty label narrower than its size hint would have its text cut.
            EXPECT_GE(label->width(), label->sizeHint().width()) << "not cut";
        }
        if (i > 0) {
            EXPECT_GE(row[i]->x(), row[i - 1]->geometry().right()) << "after the one before";
        }
    }
}

// Each expected step is the least of 1, 2, 5, 10, 20 and 50 for which step times slot covers the
// widest label plus the gap. For 100 labels in slots of 7 the need is 22: 4 x 7 = 28 would cover
// it, but 5 is expected. For 365 in slots of 2, 11 slots are needed, giving 20.
TEST(TrendChart, AxisLabelStepIsTheSmallestThatLetsLabelsFit) {
    struct Case {
        qsizetype n;
        double slot, widest, gap;
        int step;
    } const cases[] = {
        {22, 32, 12, 4, 1}, {21, 34, 28, 4, 1},  {21, 20, 28, 4, 2}, {60, 12, 12, 4, 2},
        {100, 7, 18, 4, 5}, {365, 2, 18, 4, 20}, {2, 300, 30, 4, 1}, {1000, 0.7, 24, 4, 50},
    };
    for (const Case &c : cases)
        EXPECT_EQ(axisLabelStep(c.n, c.slot, c.widest, c.gap), c.step)
            << c.n << " labels of " << c.widest << " in slots of " << c.slot;
}

TEST(TrendChart, AxisLabelsAreAllWrittenWhileTheyFit) {
    const auto numbers = [](int n) {
        QStringList out;
        for (int i = 1; i <= n; ++i)
            out << QString::number(i);
        return out;
    };
    const auto marksFor = [](const QList<double> &values, const QSize &size) {
        TrendChartMarks marks;
        renderTrendChart(chartOf(SeriesKind::Fasting, values), size, &marks);
        return marks.axisLabels;
    };
    const auto text = [](const QStringList &labels) { return labels.join(QLatin1Char(' ')).toStdString(); };
    // At full width, 21 dated labels and 22 numbered ones are all written, none thinned.
    const ChartData dated = chartOf(SeriesKind::Fasting, QList<double>(21, 5.5));
    EXPECT_EQ(text(marksFor(dated.values, chartSize)), text(dated.labels))
        << "21 readings are labelled by date";
    EXPECT_EQ(text(marksFor(QList<double>(22, 5.5), chartSize)), text(numbers(22)))
        << "22 readings are labelled 1 to 22";

    // Qt Charts cuts a label longer than its share of the axis to "...": the
    // labels chosen are never cut, dates of two-digit months included.
    for (const int n : {12, 20, 21, 40}) {
        SCOPED_TRACE(n);
        QStringList records;
        // Dates from 2026-11-24 run into December and the next January, mixing labels such as
        // "11.24" and "12.1". Each label chosen must appear in full among the drawn texts.
        for (int i = 0; i < n; ++i)
            records << QDate(2026, 11, 24).addDays(i).toString("yyyy-MM-dd") + ";5.5";
        TrendChartMarks marks;
        renderTrendChart(chartDataFor(SeriesKind::Fasting, records.join("||")).data, chartSize, &marks);
        ASSERT_FALSE(marks.axisLabels.isEmpty());
        for (const QString &label : marks.axisLabels)
            EXPECT_TRUE(marks.drawnTexts.contains(label)) << label.toStdString();
        for (const QString &drawn : marks.drawnTexts)
            EXPECT_FALSE(drawn.contains("...")) << drawn.toStdString();
    }

    // Where they cannot all fit, dates and numbers alike stand at every step-th
    // reading, after the first reading's own.
    for (const auto &[values, size] : {std::pair{QList<double>(21, 5.5), QSize(260, 290)},
                                       std::pair{QList<double>(365, 5.5), chartSize}}) {
        // 21 readings in 260 pixels, and 365 at full width, both force a step above 1.
        const ChartData data = chartOf(SeriesKind::Fasting, values);
        const QStringList shown = marksFor(values, size);
        ASSERT_GT(shown.size(), 2);
        EXPECT_LT(shown.size(), data.labels.size());
        QList<qsizetype> rows;
        // indexOf maps labels back to rows, which holds because 21 dates and the numbers 1 to 365
        // never repeat.
        for (const QString &label : shown)
            rows << data.labels.indexOf(label);
        // The first reading's own label may lead; it is dropped before the rest are checked.
        if (rows.first() == 0)
            rows.removeFirst();
        // The first remaining label sits at row step - 1, which gives the step; with step 2 the
        // rows are 1, 3, 5 and so on.
        const qsizetype step = rows[0] + 1;
        EXPECT_GT(step, 1);
        // Each label must fall exactly one step after the one before, counting from the first
        // reading.
        for (qsizetype i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i], (i + 1) * step - 1) << text(shown);
    }
}

} // namespace
} // namespace radirivo::test
