#pragma once

#include "platform/ClickableLabel.h"
#include "readings/TrendChartData.h"

#include <QImage>
#include <QWidget>

class QLabel;

namespace radirivo {

// The chart picture alone, drawn off screen with Qt Charts: the readings line
// with a label over each point, the limit line, the fixed value axis from 0 to
// k x L with 2k divisions and dotted grid lines.
QImage renderTrendChart(const ChartData &data, const QSize &size);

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
    QLabel *Label17;        // site label
    QLabel *Image1;         // chart picture
    QLabel *Image2;         // home picture

signals:
    void readingsLegendClicked();
    void limitLegendClicked();
};

} // namespace radirivo
