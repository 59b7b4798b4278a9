#pragma once

#include "platform/Printer.h"
#include "readings/ReportPage.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;

namespace radirivo {

class PageHost;

// The report view on its tab of the main window: the period chooser, the
// statistics of both series side by side, a picture of the clinic sheet, and
// the buttons to print the sheet, save it as PDF, and export or import CSV.
class ReportPageWidget : public QWidget {
    Q_OBJECT
public:
    ReportPageWidget(Dialogs &dialogs, const Clock &clock = Clock::system(), QWidget *parent = nullptr);

    ReportPage &logic() { return logic_; }
    // The statistics and the sheet's picture read again from the series files.
    void refresh();

    void printSheet();
    void saveSheetAsPdf();
    void exportCsv();
    void importCsv();

    // The printer the sheet prints on.
    std::unique_ptr<Printer> printer;

    QComboBox *periodChooser;
    QTableWidget *statistics;
    QLabel *sheetPicture;
    QLabel *note; // the unit and the limits in force
    QPushButton *printButton, *pdfButton, *exportButton, *importButton;

signals:
    // Readings were added to the series files.
    void readingsImported();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showContent(const ReportContent &content);
    void showSheet();

    Dialogs &dialogs_;
    ReadingStore store_;
    ReportPage logic_;
    QScrollArea *sheetScroll_;
    std::optional<ReportContent> shown_;
};

// Adds the report view as the tab after the existing ones, and its side
// button at the end of the side panel, once.
void installReportPage(PageHost &host);

} // namespace radirivo
