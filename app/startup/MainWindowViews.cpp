/*
 * Joins the pages the areas put on Form1's tabs, finding each area's widget among the tab
 * control's descendants by type. Each group of links is built only when its area is found: the
 * chart labels and targets menu entry need the readings, the navigation label needs the
 * information pages, and the CSV menu entries need the report view. The object is a child of the
 * form and refers back to it for the tabs, the tray menu, the side panel and the banner. Every
 * view that is shown is paired with its banner picture and link, looked up by one shared index.
 */
#include "startup/MainWindowViews.h"

#include "accounts/ProgramState.h"
#include "info/AdContent.h"
#include "info/InfoBrowser.h"
#include "info/InfoPages.h"
#include "platform/ClickableLabel.h"
#include "platform/ProgramFolder.h"
#include "readings/ReadingPages.h"
#include "readings/ReportPageWidget.h"
#include "startup/Form1.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

namespace radirivo {

namespace {

// Made without a parent; the page or side panel it is handed to places it.
ClickableLabel *viewLabel(const char *name, const QString &caption, bool onPage) {
    auto *label = new ClickableLabel(caption);
    label->setObjectName(QString::fromLatin1(name));
    // The skin draws the labels on the pages as links; the side panel has its own look.
    label->setProperty("pageLink", onPage);
    return label;
}

} // namespace

// findChild returns null when no such widget exists, and that null is what each later step tests.
MainWindowViews::MainWindowViews(Form1 &form)
    : QObject(&form), form_(form), readings_(form.tabs()->findChild<ReadingPages *>()),
      info_(form.tabs()->findChild<InfoPages *>()), report_(form.tabs()->findChild<ReportPageWidget *>()) {
    setObjectName(QStringLiteral("mainWindowViews"));
    if (readings_) {
        addChartLabels();
        addTargets();
    }
    if (info_)
        addNavigation();
    if (report_)
        addReadingTransfer();
    // Runs last so the labels it connects already exist; it checks each area itself.
    showPictureWithViews();
}

void MainWindowViews::addChartLabels() {
    const QString showChart = QStringLiteral("显示图表"); // show the chart
    Label13 = viewLabel("Label13", showChart, true);
    Label12 = viewLabel("Label12", showChart, true);
    Label6 = viewLabel("Label6", QStringLiteral("餐前曲线"), true);        // pre-meal curve
    Label14 = viewLabel("Label14", QStringLiteral("餐后2小时曲线"), true); // post-meal curve
    Label15 = viewLabel("Label15", QStringLiteral("打印图表>>"), true);    // print the charts
    readings_->addPageLink(SeriesKind::Fasting, Label13);
    readings_->addPageLink(SeriesKind::PostMeal, Label12);
    for (ClickableLabel *label : {Label6, Label14, Label15})
        readings_->addChartLink(label);

    // Label12 and Label13 sit on the series pages, so they switch to tab 0 before building the
    // chart; Label14 and Label6 sit under the chart and build it in place.
    const auto chartOnHomeTab = [this](SeriesKind kind) {
        form_.SSTab1->setCurrentIndex(0);
        readings_->BuildChart(kind);
    };
    connect(Label12, &ClickableLabel::clicked, this, [=] { chartOnHomeTab(SeriesKind::PostMeal); });
    connect(Label13, &ClickableLabel::clicked, this, [=] { chartOnHomeTab(SeriesKind::Fasting); });
    connect(Label14, &ClickableLabel::clicked, this, [this] { readings_->BuildChart(SeriesKind::PostMeal); });
    connect(Label6, &ClickableLabel::clicked, this, [this] { readings_->BuildChart(SeriesKind::Fasting); });
    // The home view is shown first so the charts are printed from that view.
    connect(Label15, &ClickableLabel::clicked, this, [this] {
        readings_->ShowHomeView();
        readings_->PrintCharts();
    });
}

void MainWindowViews::addTargets() {
    // After "修改密码" and its separator, with a separator of its own before what follows.
    mnuTargets = new QAction(QStringLiteral("目标范围"), form_.mnuRight); // target ranges
    mnuTargets->setObjectName(QStringLiteral("mnuTargets"));
    // Inserting before mnu_About puts the entry just ahead of it; as this runs before
    // addReadingTransfer, the menu reads targets, separator, export, import, separator, About.
    form_.mnuRight->insertAction(form_.mnu_About, mnuTargets);
    form_.mnuRight->insertSeparator(form_.mnu_About);
    connect(mnuTargets, &QAction::triggered, readings_, &ReadingPages::OpenTargets);
}

void MainWindowViews::addNavigation() {
    Label9 = viewLabel("Label9", QStringLiteral("导航>>"), false); // navigation
    form_.addSideEntry(Label9);
    connect(Label9, &ClickableLabel::clicked, this, &MainWindowViews::showNavigation);
}

void MainWindowViews::addReadingTransfer() {
    // After "修改密码" and its separator, then a separator of their own before "关于".
    mnuExportCsv = new QAction(QStringLiteral("导出CSV"), form_.mnuRight); // export CSV
    mnuExportCsv->setObjectName(QStringLiteral("mnuExportCsv"));
    mnuImportCsv = new QAction(QStringLiteral("导入CSV"), form_.mnuRight); // import CSV
    mnuImportCsv->setObjectName(QStringLiteral("mnuImportCsv"));
    form_.mnuRight->insertAction(form_.mnu_About, mnuExportCsv);
    form_.mnuRight->insertAction(form_.mnu_About, mnuImportCsv);
    form_.mnuRight->insertSeparator(form_.mnu_About);
    connect(mnuExportCsv, &QAction::triggered, report_, &ReportPageWidget::exportCsv);
    connect(mnuImportCsv, &QAction::triggered, report_, &ReportPageWidget::importCsv);
}

void MainWindowViews::showPictureWithViews() {
    if (readings_) {
        connect(readings_, &ReadingPages::homeViewShown, this, [this] { showPicture(AdContent::Home); });
        connect(readings_, &ReadingPages::seriesPageOpened, this, [this](SeriesKind kind) {
            showPicture(kind == SeriesKind::Fasting ? AdContent::Fasting : AdContent::PostMeal);
        });
    }
    if (info_) {
        const std::pair<ClickableLabel *, int> categories[] = {
            {info_->Label18, AdContent::Diet},
            {info_->Label10, AdContent::Exercise},
            {info_->Label11, AdContent::Medication},
        };
        for (const auto &[label, picture] : categories)
            connect(label, &ClickableLabel::clicked, this, [this, n = picture] { showPicture(n); });
    }
}

void MainWindowViews::showPicture(int n) {
    // The same index n chooses both the picture file and its entry in AdLinks.
    form_.ShowAdPicture(true, AdContent::pictureFile(n), programState().AdLinks[static_cast<size_t>(n)]);
}

void MainWindowViews::showChartHome() {
    // Hides the chart's elements, leaving the home picture.
    if (readings_)
        readings_->Picture1->showChartElements(false);
}

void MainWindowViews::showNavigation() {
    form_.LastRequestTime().clear();
    // info_ must be non-null here; the only label that leads here, Label9, is made only when the
    // information pages exist.
    info_->Command14->hide();
    info_->Command17->hide();
    // Lets the hidden buttons take effect on screen before the tab changes and the page starts
    // loading.
    QCoreApplication::processEvents();
    form_.SSTab1->setCurrentIndex(3);
    info_->WebBrowser1->show();
    if (readings_)
        readings_->Picture1->hide();
    showPicture(AdContent::Navigation);
    info_->WebBrowser1->navigate(programFile(AdContent::navPageFile()));
    QCoreApplication::processEvents();
}

} // namespace radirivo
