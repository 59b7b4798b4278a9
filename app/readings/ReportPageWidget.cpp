/*
 * Shows the report tab: a period chooser, a table with both series side by side, a preview of the
 * clinic sheet, and buttons for printing, PDF and CSV. The widget owns a ReadingStore and a
 * ReportPage. The ReportPage supplies the content and routes printing; the widget fills the table
 * and the note from that content. The last content is kept in shown_, so the preview can be
 * redrawn at a new width without reading the files again. Content is read again on each show,
 * period change, successful import and targets change. installReportPage adds the page to the
 * host's tabs and links it to the reading pages.
 */
#include "readings/ReportPageWidget.h"

#include "accounts/ProgramState.h"
#include "platform/PageHost.h"
#include "platform/ProgramFolder.h"
#include "platform/RequestLimiter.h"
#include "readings/ClinicSheet.h"
#include "readings/CsvImportPreview.h"
#include "readings/ReadingPages.h"

#include <QComboBox>
#include <QDate>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

namespace radirivo {

namespace {

// The object name lets the button be found by name, and the caption doubles as its accessible
// name.
QPushButton *button(const QString &name, const QString &caption, QWidget *parent) {
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    return b;
}

// The chooser's items follow this order, so index 1 is Last30Days.
constexpr ReportPeriod periods[] = {ReportPeriod::Last7Days, ReportPeriod::Last30Days,
                                    ReportPeriod::Last90Days, ReportPeriod::All};

// Below the summary: the estimated HbA1c, the four weeks, then the readings left out.
constexpr int extraRows = 6;

// Gives one column of figures in table-row order. The empty string sits in the HbA1c row, which
// showContent skips. The left-out count adds notNumbers and undated, so 2 + 1 gives "3条".
QStringList figuresOf(const ReadingStatistics &s) {
    QStringList out = summaryFigures(s);
    out << QString(); // the estimated HbA1c, one figure across both series
    for (const WeekMean &w : s.lastWeeks)
        out << weekFigure(w);
    // readings left out: value not a number or date unreadable; "无": none
    out << (s.notNumbers + s.undated ? QStringLiteral("%1条").arg(s.notNumbers + s.undated)
                                     : QStringLiteral("无"));
    return out;
}

} // namespace

// logic_ is declared after store_, so the store it is handed is already constructed.
ReportPageWidget::ReportPageWidget(Dialogs &dialogs, const Clock &clock, QWidget *parent)
    : QWidget(parent), printer(defaultPrinter()), dialogs_(dialogs), store_(dialogs, programFolder()),
      logic_(dialogs, store_, clock) {
    setObjectName(QStringLiteral("reportPage"));
    logic_.account = [] { return programState().CurrentUser; };
    logic_.pdfPrinter = pdfFilePrinter;
    // The suggested file name carries the system date, not clock_, and is placed in the Documents
    // folder. Cancelling the dialog returns an empty string, which SaveSheetAsPdf treats as a
    // cancel.
    logic_.askPdfPath = [this] {
        // "blood-glucose report_<date>.pdf"
        const QString name =
            QStringLiteral("血糖报告_%1.pdf").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        return QFileDialog::getSaveFileName(
            this, QStringLiteral("保存为PDF文件"),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u'/' + name,
            QStringLiteral("PDF (*.pdf)"));
    };

    auto *periodLabel = new QLabel(QStringLiteral("时段："), this); // period
    periodChooser = new QComboBox(this);
    periodChooser->setObjectName(QStringLiteral("periodChooser"));
    periodChooser->setAccessibleName(QStringLiteral("时段"));
    for (const ReportPeriod p : periods)
        periodChooser->addItem(periodName(p), int(p));
    // Index 1 is Last30Days, the same as ReportPage's default period. It is set before the change
    // signal is connected, so no refresh runs here.
    periodChooser->setCurrentIndex(1);
    periodLabel->setBuddy(periodChooser);

    printButton =
        button(QStringLiteral("printButton"), QStringLiteral("打印报告单"), this);      // print the sheet
    pdfButton = button(QStringLiteral("pdfButton"), QStringLiteral("保存为PDF"), this); // save as PDF
    exportButton = button(QStringLiteral("exportButton"), QStringLiteral("导出CSV"), this);
    importButton = button(QStringLiteral("importButton"), QStringLiteral("导入CSV"), this);

    // Rows are the summary headings plus extraRows; column 0 holds fasting and column 1 holds
    // post-meal.
    statistics = new QTableWidget(int(summaryHeadings().size()) + extraRows, 2, this);
    statistics->setObjectName(QStringLiteral("statistics"));
    statistics->setAccessibleName(QStringLiteral("统计结果")); // statistics
    statistics->setHorizontalHeaderLabels({QStringLiteral("空腹血糖"), QStringLiteral("餐后2小时血糖")});
    // Read-only, with no selection and no focus: the table only displays figures.
    statistics->setEditTriggers(QAbstractItemView::NoEditTriggers);
    statistics->setSelectionMode(QAbstractItemView::NoSelection);
    statistics->setFocusPolicy(Qt::NoFocus);
    statistics->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    statistics->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    statistics->setMinimumWidth(440);

    // The clinic sheet as it will print, scrolled when the window is small.
    sheetPicture = new QLabel;
    sheetPicture->setObjectName(QStringLiteral("sheetPicture"));
    sheetPicture->setAccessibleName(QStringLiteral("报告单预览")); // preview of the sheet
    sheetPicture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // setWidget gives the scroll area ownership of the parentless picture label.
    sheetScroll_ = new QScrollArea(this);
    sheetScroll_->setWidget(sheetPicture);
    sheetScroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The sheet is drawn to the viewport's width, so only vertical scrolling is needed.
    sheetScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sheetScroll_->setStyleSheet(QStringLiteral("QScrollArea { background: rgb(200, 200, 200); }"));
    // The page as wide as the view: drawn again when the view's width changes.
    sheetScroll_->viewport()->installEventFilter(this);

    auto *top = new QHBoxLayout;
    top->addWidget(periodLabel);
    top->addWidget(periodChooser);
    top->addStretch(1);
    for (QPushButton *b : {printButton, pdfButton, exportButton, importButton})
        top->addWidget(b);

    note = new QLabel(this);
    note->setObjectName(QStringLiteral("reportNote"));
    note->setWordWrap(true);
    auto *left = new QVBoxLayout;
    left->addWidget(statistics, 1);
    left->addWidget(note);
    left->addStretch(0);

    auto *body = new QHBoxLayout;
    body->addLayout(left, 0);
    body->addWidget(sheetScroll_, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(body, 1);

    // Each period change updates the logic's period and recounts the statistics for it.
    connect(periodChooser, &QComboBox::currentIndexChanged, this, [this] {
        logic_.period = ReportPeriod(periodChooser->currentData().toInt());
        refresh();
    });
    connect(printButton, &QPushButton::clicked, this, &ReportPageWidget::printSheet);
    connect(pdfButton, &QPushButton::clicked, this, &ReportPageWidget::saveSheetAsPdf);
    connect(exportButton, &QPushButton::clicked, this, &ReportPageWidget::exportCsv);
    connect(importButton, &QPushButton::clicked, this, &ReportPageWidget::importCsv);
}

void ReportPageWidget::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // refresh() also runs here for the first show, so the table stays empty until the page is
    // first shown.
    refresh(); // the readings may have changed on the series pages
}

void ReportPageWidget::refresh() {
    // When a series cannot be read, the previous figures and preview stay on screen.
    if (const auto content = logic_.content())
        showContent(*content);
}

void ReportPageWidget::showContent(const ReportContent &content) {
    // Headings are rebuilt on every call because summaryHeadings takes the targets. a1cRow is the
    // first row after the summary headings.
    QStringList rows = summaryHeadings(content.targets);
    const int a1cRow = int(rows.size());
    rows << QStringLiteral("估算糖化血红蛋白"); // estimated HbA1c, of both series together
    // Week labels come from the fasting series' lastWeeks and stand for both columns.
    for (const WeekMean &w : content.fasting.lastWeeks)
        rows << weekSpan(w) + QStringLiteral("平均"); // the week's mean
    rows << QStringLiteral("未计入的记录");           // readings left out
    statistics->setVerticalHeaderLabels(rows);
    auto *a1c = new QTableWidgetItem(a1cFigure(content.a1c()));
    a1c->setTextAlignment(Qt::AlignCenter);
    statistics->setItem(a1cRow, 0, a1c);
    // The HbA1c figure spans both columns; the span is set only the first time.
    if (statistics->columnSpan(a1cRow, 0) != 2)
        statistics->setSpan(a1cRow, 0, 1, 2);
    // "unit mmol/L; normal upper limits: fasting 6.1, two hours after a meal 7.8; low limit 3.9;
    // the estimated HbA1c and the coefficient of variation come from finger-stick readings"
    const GlucoseTargets &t = content.targets;
    note->setText(QStringLiteral("单位：mmol/L。正常值上限：空腹%1，餐后2小时%2；低血糖界限：%3。"
                                 "估算糖化血红蛋白和变异系数均根据指尖血糖检测值估算，仅供参考。")
                      .arg(limitText(t.fastingUpper), limitText(t.postMealUpper), limitText(t.low)));
    // r lines up with a1cRow only while summaryFigures yields one figure per summary heading.
    for (const SeriesKind kind : {SeriesKind::Fasting, SeriesKind::PostMeal}) {
        const QStringList figures = figuresOf(content.of(kind));
        const int column = kind == SeriesKind::Fasting ? 0 : 1;
        for (int r = 0; r < figures.size(); ++r) {
            if (r == a1cRow)
                continue;
            auto *item = new QTableWidgetItem(figures[r]);
            item->setTextAlignment(Qt::AlignCenter);
            statistics->setItem(r, column, item);
        }
    }
    // The table no taller than its rows, so no empty block hangs below them;
    // in a low window it scrolls rather than pushing the note over itself.
    int tall = statistics->horizontalHeader()->sizeHint().height() + 2 * statistics->frameWidth();
    // Rows are sized to their contents before summing, so the total uses their real heights.
    statistics->resizeRowsToContents();
    for (int r = 0; r < statistics->rowCount(); ++r)
        tall += statistics->rowHeight(r);
    // For example, a 24-pixel header, a 1-pixel frame and 12 rows of 30 give 24 + 2 + 360 = 386 as
    // the maximum height. The minimum is capped at 240, so in a low window the table shrinks and
    // scrolls.
    statistics->setMaximumHeight(tall);
    statistics->setMinimumHeight(std::min(tall, 240));
    // Kept so that a viewport resize can redraw the sheet without reading the files again.
    shown_ = content;
    showSheet();
}

void ReportPageWidget::showSheet() {
    if (!shown_)
        return;
    // 16 pixels are left for the margin and scroll bar, with 320 as a floor: an 800-pixel viewport
    // gives a 784-pixel sheet.
    const int width = std::max(320, sheetScroll_->viewport()->width() - 16);
    const QImage sheet = ClinicSheet(*shown_).image(width);
    sheetPicture->setPixmap(QPixmap::fromImage(sheet));
    // The label takes the image's size, which lets the scroll area scroll it vertically.
    sheetPicture->resize(sheet.size());
}

bool ReportPageWidget::eventFilter(QObject *watched, QEvent *event) {
    // Redraws only when the new width less 16 differs from the picture's width by more than 8
    // pixels. Going from 800 to 805 gives 789 − 784 = 5, so no redraw.
    if (event->type() == QEvent::Resize && shown_ &&
        std::abs(static_cast<QResizeEvent *>(event)->size().width() - 16 - sheetPicture->width()) > 8)
        QTimer::singleShot(0, this, &ReportPageWidget::showSheet);
    // The event is always passed on, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void ReportPageWidget::printSheet() {
    // The draw function renders a fresh ClinicSheet on whichever printer PrintDestination chooses.
    logic_.PrintSheet(*printer, [](Printer &on, const ReportContent &content, QString *why) {
        return ClinicSheet(content).print(on, why);
    });
}

void ReportPageWidget::saveSheetAsPdf() {
    logic_.SaveSheetAsPdf([](Printer &on, const ReportContent &content, QString *why) {
        return ClinicSheet(content).print(on, why);
    });
}

void ReportPageWidget::exportCsv() {
    exportReadingsCsv(dialogs_, store_, this);
}

void ReportPageWidget::importCsv() {
    // Only a successful import refreshes the page and tells ReadingPages, through
    // readingsImported, to reload its series pages.
    if (!importReadingsCsv(dialogs_, store_, this))
        return;
    refresh();
    emit readingsImported();
}

void installReportPage(PageHost &host) {
    QTabWidget *tabs = host.tabs();
    // An existing ReportPageWidget among the tabs' children stops a second install.
    if (tabs->findChild<ReportPageWidget *>())
        return;
    auto *page = new ReportPageWidget(host.dialogs());
    tabs->addTab(page, QStringLiteral("统计报告")); // report
    // The links to ReadingPages are made only if a ReadingPages already exists when this runs.
    if (auto *readings = tabs->findChild<ReadingPages *>()) {
        QObject::connect(page, &ReportPageWidget::readingsImported, readings,
                         &ReadingPages::reloadSeriesPages);
        QObject::connect(readings, &ReadingPages::targetsChanged, page, &ReportPageWidget::refresh);
    }

    // The side button below the readings' own entries; like every page change it clears the request limit.
    auto *open = new QPushButton(QStringLiteral("统计报告"));
    open->setObjectName(QStringLiteral("reportButton"));
    open->setAccessibleName(open->text());
    host.addSideEntry(open);
    // host is captured by reference, so it must outlive the button. page is the connection's
    // context, so the slot is dropped when the page is destroyed.
    QObject::connect(open, &QPushButton::clicked, page, [&host, tabs, page] {
        host.LastRequestTime().clear();
        tabs->setCurrentWidget(page);
    });
}

} // namespace radirivo
