#pragma once

#include "readings/ReadingStore.h"
#include "readings/TrendChartData.h"

namespace radirivo {

// BuildChart and PrintCharts without their widgets: what is read, checked, told
// and drawn, in which order. The window does each step through ChartActions::Window.
class ChartActions {
public:
    class Window {
    public:
        virtual ~Window() = default;
        // The chart panel shown on tab 0.
        virtual void showChartPanel() = 0;
        // The chart's title, legends and picture, or else the home picture.
        virtual void showChartElements(bool on) = 0;
        virtual void drawChart(const ChartData &chart, const ChartSpec &style) = 0;
        // The chart panel's picture written to path (SavePanelAsBmp).
        virtual bool saveChartImage(const QString &path, QString *error) = 0;
        virtual void openSeriesPage(SeriesKind kind) = 0;
        virtual void focusValueBox(SeriesKind kind) = 0;
        // The print preview of both chart images, replacing one already open.
        virtual bool openPreview(QString *error) = 0;
    };

    ChartActions(ReadingStore &store, Dialogs &dialogs, Window &window, QString folder);

    // Draws the series' chart and writes its image. False when no chart was
    // drawn or its image could not be written (the user is told why).
    bool BuildChart(SeriesKind kind);
    // Both charts, then the preview.
    void PrintCharts();

private:
    ReadingStore &store_;
    Dialogs &dialogs_;
    Window &window_;
    QString folder_;
};

} // namespace radirivo
