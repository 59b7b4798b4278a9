#pragma once

#include "platform/ClickableLabel.h"
#include "readings/TrendChartData.h"

#include <QImage>
#include <QWidget>

class QLabel;

namespace radirivo {

// The marker of a reading beyond the scale, a colour nothing else in the chart has.
constexpr QRgb offScaleMarkerColour = qRgb(230, 81, 0);
// The low line and the downward triangle of a reading below it; a reading at or
// above the limit gets an upward triangle in the limit line's red. The shapes
// and the dashes tell them apart where the colours do not (on a grey printout).
constexpr QRgb lowInk = qRgb(128, 0, 160);
constexpr QRgb highMarkerColour = qRgb(190, 0, 0); // darker than the line, for grey

// What a chart picture shows besides its lines, and where.
struct TrendChartMarks {
    QRectF plot;            // the plot area
    QStringList axisLabels; // the labels written under the axis, left to right
    QStringList drawnTexts; // every text the chart itself drew, as drawn (its axis labels among them)
    struct ValueLabel {
        qsizetype row;
        QString text;
        QPointF at;    // where the reading is drawn
        QRectF box;    // where its value is written
        bool offScale; // drawn at an edge of the plot instead of its place
    };
    QList<ValueLabel> valueLabels;
    struct PointMark {
        qsizetype row;
        QPointF at;
        bool low; // a downward triangle below the low limit, else an upward one at or above the limit
    };
    QList<PointMark> pointMarks;
    double lowLineY = -1; // where the low line runs
};

// The chart picture alone, drawn off screen with Qt Charts: the readings line
// with a label over each point, the limit line, the dashed low line, a triangle
// on each reading outside the two, the fixed value axis from 0 to k x L with
// 2k divisions and dotted grid lines. marks, when given, receives what was
// written where.
QImage renderTrendChart(const ChartData &data, const QSize &size, TrendChartMarks *marks = nullptr);

// The chart panel: title, legends, site label and the chart picture on white;
// with no chart on it, the home picture alone.
class ChartPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 800;
    // Two panels one above the other fit the print page (5640 twips apart, 11055 high).
    static constexpr int panelHeight = 360;

    explicit ChartPanel(const QString &siteText, QWidget *parent = nullptr);

    void DrawTrendChart(const ChartData &chart, const ChartSpec &style);
    // Chart elements shown and the home picture hidden, or the other way round.
    void showChartElements(bool on);
    bool chartShown() const;

    QLabel *Label5;         // title
    ClickableLabel *Label1; // readings legend swatch
    ClickableLabel *Label3; // readings legend text
    ClickableLabel *Label2; // limit legend swatch
    ClickableLabel *Label4; // limit legend text
    QLabel *lowSwatch;      // the low line's legend: dashes with a downward triangle
    QLabel *lowLegend;      // "低血糖界限（<3.9）"
    QLabel *Label17;        // site label
    QLabel *Image1;         // chart picture
    QLabel *Image2;         // home picture

signals:
    void readingsLegendClicked();
    void limitLegendClicked();

private:
    // The legends side by side as their texts need, the site label in the room left.
    void layOutLegends();
};

} // namespace radirivo
