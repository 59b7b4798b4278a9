#pragma once

#include "platform/ClickableLabel.h"
#include "platform/Printer.h"
#include "readings/ChartPanel.h"
#include "readings/Form4.h"
#include "readings/ReadingStore.h"
#include "readings/SeriesPage.h"

#include <QObject>
#include <QPointer>
#include <memory>

class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableView;
class QTabWidget;

namespace radirivo {

class PageHost;
class SeriesGridModel;

// The readings side of the main window: the fasting and post-meal pages on
// tabs 1 and 2, the chart panel on tab 0, their side-panel labels and
// buttons, and the print preview.
class ReadingPages : public QObject {
    Q_OBJECT
public:
    explicit ReadingPages(PageHost &host);
    ~ReadingPages() override;

    void OpenSeriesPage(SeriesKind kind);
    // False when no chart was drawn or its image could not be written.
    bool BuildChart(SeriesKind kind);
    void ShowHomeView();
    void PrintCharts();

    SeriesPage &seriesPage(SeriesKind kind);
    Form4 *preview() const { return preview_; }

    ChartPanel *Picture1;
    QTableView *MSHFlexGrid1, *MSHFlexGrid2;
    QDateEdit *DTPicker1, *DTPicker2;
    QLineEdit *Text1, *Text2;
    QPushButton *Command1, *Command4, *Command6; // fasting: add, modify, delete
    QPushButton *Command9, *Command8, *Command7; // post-meal: add, modify, delete
    QPushButton *Command10, *Command5, *Command2, *Command3;
    ClickableLabel *Label7, *Label8;

    // The printer the preview prints on, and where it saves a PDF when there is none.
    std::unique_ptr<Printer> printer;
    std::function<QString()> askPdfPath;

signals:
    // For the areas that change the banner picture and the information browser with the view.
    void seriesPageOpened(radirivo::SeriesKind kind);
    void homeViewShown();

private:
    struct Page;
    Page &pageOf(SeriesKind kind);
    void buildPage(Page &page, QWidget *host);
    void showRows(Page &page);
    void feedEditors(Page &page, int row);
    void takeEditors(Page &page);
    void showChartPanel();

    PageHost &host_;
    QString folder_;
    ReadingStore store_;
    std::unique_ptr<Page> fasting_, postMeal_;
    QPointer<Form4> preview_;
};

// Adds the readings pages to the main window, once.
void installReadingPages(PageHost &host);

} // namespace radirivo
