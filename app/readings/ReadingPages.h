#pragma once

#include "platform/ClickableLabel.h"
#include "platform/Printer.h"
#include "readings/ChartActions.h"
#include "readings/ChartPanel.h"
#include "readings/Form4.h"
#include "readings/ReadingStore.h"
#include "readings/ReadingUpload.h"
#include "readings/SeriesPageWidget.h"

#include <QObject>
#include <QPointer>

class QHBoxLayout;
#include <memory>

namespace radirivo {

class PageHost;
class frmTargets;

// The readings side of the main window: the chart panel on tab 0, the fasting
// and post-meal pages on tabs 1 and 2, their side-panel labels and buttons,
// and the print preview.
class ReadingPages : public QObject, private ChartActions::Window {
    Q_OBJECT
public:
    explicit ReadingPages(PageHost &host);
    ~ReadingPages() override;

    void OpenSeriesPage(SeriesKind kind);
    // False when no chart was drawn or its image could not be written.
    bool BuildChart(SeriesKind kind) { return charts_.BuildChart(kind); }
    void ShowHomeView();
    void PrintCharts() { charts_.PrintCharts(); }
    // The grids of both series pages filled again, after the files changed elsewhere (an import).
    void reloadSeriesPages();
    // The targets window ("目标范围"), modal without blocking; once it stores new
    // targets the grids, the chart on show and the report follow them.
    frmTargets *OpenTargets();

    // Links to other views: on a series page under its upload button, and in
    // a row under the chart panel.
    void addPageLink(SeriesKind kind, QWidget *link) { pageOf(kind).addLink(link); }
    void addChartLink(QWidget *link);

    SeriesPage &seriesPage(SeriesKind kind) { return pageOf(kind).logic(); }
    ReadingUpload &upload() { return *upload_; }
    Form4 *preview() const { return preview_; }

    ChartPanel *Picture1;
    QTableView *MSHFlexGrid1, *MSHFlexGrid2;
    QDateEdit *DTPicker1, *DTPicker2;
    QLineEdit *Text1, *Text2;
    QPushButton *Command1, *Command4, *Command6; // fasting: add, modify, delete
    QPushButton *Command9, *Command8, *Command7; // post-meal: add, modify, delete
    QPushButton *Command10, *Command5, *Command2, *Command3;
    QPushButton *Command12, *Command11; // "同步到服务器 >>" on the fasting and the post-meal page
    ClickableLabel *Label7, *Label8;
    QPushButton *targetsButton; // "目标范围" in the side panel

    // The printer the preview prints on, and where it saves a PDF when there is none.
    std::unique_ptr<Printer> printer;
    std::function<QString()> askPdfPath;

signals:
    // For the areas that change the banner picture and the information browser with the view.
    void seriesPageOpened(radirivo::SeriesKind kind);
    void homeViewShown();
    // New targets were stored.
    void targetsChanged();

private:
    SeriesPageWidget &pageOf(SeriesKind kind) const;

    // ChartActions::Window
    void showChartPanel() override;
    void showChartElements(bool on) override;
    void drawChart(const ChartData &chart, const ChartSpec &style) override;
    bool saveChartImage(const QString &path, QString *error) override;
    void openSeriesPage(SeriesKind kind) override { OpenSeriesPage(kind); }
    void focusValueBox(SeriesKind kind) override { pageOf(kind).focusValueBox(); }
    bool openPreview(QString *error) override;

    PageHost &host_;
    ReadingStore store_;
    ChartActions charts_;
    ReadingUpload *upload_;
    SeriesPageWidget *fasting_, *postMeal_;
    QPointer<Form4> preview_;
    QHBoxLayout *chartLinks_;
    std::optional<SeriesKind> chartKind_; // the series of the chart on the panel
};

// Adds the readings pages to the main window, once.
void installReadingPages(PageHost &host);

} // namespace radirivo
