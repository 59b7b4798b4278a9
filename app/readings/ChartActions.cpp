/*
 * Runs a chart build through the store, dialogs and window interfaces. It fetches the series text,
 * shows the panel and converts the text with the current glucose targets. Too few or non-numeric
 * readings stop it with a message; otherwise it draws the chart and saves its image in the folder.
 * PrintCharts builds both series with the chart elements hidden, then opens the preview.
 */
#include "readings/ChartActions.h"

#include <QDir>

namespace radirivo {

ChartActions::ChartActions(ReadingStore &store, Dialogs &dialogs, Window &window, QString folder)
    : store_(store), dialogs_(dialogs), window_(window), folder_(std::move(folder)) {}

bool ChartActions::BuildChart(SeriesKind kind) {
    const auto text = store_.SeriesTextWithoutHeader(kind);
    if (!text)
        return false;
    window_.showChartPanel();
    const GlucoseTargets targets = GlucoseTargets::read();
    const ChartBuild built = chartDataFor(kind, *text, targets);
    switch (built.status) {
    case ChartBuild::Status::TooFew:
        dialogs_.message(built.message);
        window_.openSeriesPage(kind);
        // Only the fasting series also gets its value box focused.
        if (kind == SeriesKind::Fasting)
            window_.focusValueBox(kind);
        return false;
    case ChartBuild::Status::NotANumber:
        dialogs_.message(built.message);
        return false;
    case ChartBuild::Status::Ok:
        break;
    }
    window_.drawChart(built.data, chartSpec(kind, targets));
    QString why;
    if (!window_.saveChartImage(QDir(folder_).filePath(chartImageName(kind)), &why)) {
        dialogs_.message(why);
        return false;
    }
    return true;
}

void ChartActions::PrintCharts() {
    window_.showChartElements(false);
    window_.showChartPanel();
    BuildChart(SeriesKind::Fasting);
    BuildChart(SeriesKind::PostMeal);
    QString why;
    if (!window_.openPreview(&why)) {
        dialogs_.message(why);
        return;
    }
    window_.showChartElements(true);
}

} // namespace radirivo
