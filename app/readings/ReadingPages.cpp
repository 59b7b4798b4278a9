#include "readings/ReadingPages.h"

#include "accounts/ProgramState.h"
#include "accounts/frmUserManager.h"
#include "platform/PageHost.h"
#include "platform/ProgramFolder.h"
#include "platform/RequestLimiter.h"
#include "readings/frmTargets.h"
#include "readings/mdlSavePIC.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace radirivo {

namespace {

// The tab of SSTab1 that holds each series page.
int tabOf(SeriesKind kind) {
    return kind == SeriesKind::Fasting ? 1 : 2;
}

QPushButton *sideButton(const QString &name, const QString &caption) {
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    return b;
}

// Fills a tab of the tab control with one widget.
void fillTab(QWidget *tab, QWidget *content) {
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

} // namespace

ReadingPages::ReadingPages(PageHost &host)
    : QObject(host.tabs()), printer(defaultPrinter()), host_(host), store_(host.dialogs(), programFolder()),
      charts_(store_, host.dialogs(), *this, programFolder()),
      upload_(new ReadingUpload(programState(), host.LastRequestTime(), host.dialogs(), host.requestBrowser(),
                                store_, this)) {
    setObjectName(QStringLiteral("readingPages"));
    upload_->openRegistration = [&host] {
        openRegistrationWindow(host.dialogs(), host.tabs()->window(), true);
    };
    QTabWidget *tabs = host.tabs();

    // Tab 0: the chart panel, scrolled rather than cut when the window is small.
    auto *scroll = new QScrollArea(tabs->widget(0));
    scroll->setObjectName(QStringLiteral("chartScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: white; }"));
    Picture1 = new ChartPanel(programState().ServerBaseUrl);
    scroll->setWidget(Picture1);
    auto *home = new QVBoxLayout(tabs->widget(0));
    home->setContentsMargins(4, 4, 4, 4);
    home->addWidget(scroll);
    chartLinks_ = new QHBoxLayout;
    chartLinks_->setContentsMargins(12, 4, 12, 4);
    chartLinks_->setSpacing(24);
    chartLinks_->addStretch(1);
    home->addLayout(chartLinks_);
    // The links stand right under the panel; the room left over goes below them.
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    home->addStretch(1);
    // The pages that leave tab 0 hide the chart panel; whoever comes back to
    // the tab, by a label or by the tab itself, finds it there again.
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 0)
            Picture1->show();
    });
    connect(Picture1, &ChartPanel::readingsLegendClicked, this, [this] {
        OpenSeriesPage(Picture1->Label3->text().contains(QStringLiteral("空腹")) ? SeriesKind::Fasting
                                                                                 : SeriesKind::PostMeal);
    });
    connect(Picture1, &ChartPanel::limitLegendClicked, this, [this] { host_.tabs()->setCurrentIndex(2); });

    // Tabs 1 and 2: the series pages.
    fasting_ = new SeriesPageWidget(SeriesKind::Fasting, host.dialogs(), store_);
    postMeal_ = new SeriesPageWidget(SeriesKind::PostMeal, host.dialogs(), store_);
    fillTab(tabs->widget(tabOf(SeriesKind::Fasting)), fasting_);
    fillTab(tabs->widget(tabOf(SeriesKind::PostMeal)), postMeal_);
    std::tie(MSHFlexGrid1, DTPicker1, Text1, Command1, Command4, Command6, Command12) = fasting_->controls();
    std::tie(MSHFlexGrid2, DTPicker2, Text2, Command9, Command8, Command7, Command11) = postMeal_->controls();
    for (QPushButton *button : {Command12, Command11})
        connect(button, &QPushButton::clicked, this, [this] { upload_->UploadReadings(); });

    // Side panel: the page labels and the chart and print buttons.
    Label7 = new ClickableLabel(QStringLiteral("空腹血糖")); // fasting blood glucose
    Label7->setObjectName(QStringLiteral("Label7"));
    Label8 = new ClickableLabel(QStringLiteral("餐后2小时血糖")); // two hours after a meal
    Label8->setObjectName(QStringLiteral("Label8"));
    Command10 = sideButton(QStringLiteral("Command10"), QStringLiteral("首页")); // home
    Command5 = sideButton(QStringLiteral("Command5"), QStringLiteral("空腹血糖曲线"));
    Command2 = sideButton(QStringLiteral("Command2"), QStringLiteral("餐后2小时曲线"));
    Command3 = sideButton(QStringLiteral("Command3"), QStringLiteral("打印图表"));           // print charts
    targetsButton = sideButton(QStringLiteral("targetsButton"), QStringLiteral("目标范围")); // target ranges
    for (QWidget *entry : std::initializer_list<QWidget *>{Command10, Label7, Label8, Command5, Command2,
                                                           Command3, targetsButton})
        host.addSideEntry(entry);
    connect(Label7, &ClickableLabel::clicked, this, [this] { OpenSeriesPage(SeriesKind::Fasting); });
    connect(Label8, &ClickableLabel::clicked, this, [this] { OpenSeriesPage(SeriesKind::PostMeal); });
    connect(Command10, &QPushButton::clicked, this, &ReadingPages::ShowHomeView);
    connect(Command5, &QPushButton::clicked, this, [this] { BuildChart(SeriesKind::Fasting); });
    connect(Command2, &QPushButton::clicked, this, [this] { BuildChart(SeriesKind::PostMeal); });
    connect(Command3, &QPushButton::clicked, this, &ReadingPages::PrintCharts);
    connect(targetsButton, &QPushButton::clicked, this, &ReadingPages::OpenTargets);
    connect(this, &ReadingPages::targetsChanged, this, [this] {
        fasting_->showMarks();
        postMeal_->showMarks();
        if (!Picture1->chartShown() || !chartKind_)
            return;
        // The chart in view is drawn again; one out of view would be stale, so it gives way to the home
        // picture.
        if (host_.tabs()->currentIndex() == 0 && Picture1->isVisible())
            BuildChart(*chartKind_);
        else
            Picture1->showChartElements(false);
    });
}

frmTargets *ReadingPages::OpenTargets() {
    auto *window = new frmTargets(host_.dialogs(), host_.tabs()->window());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    // Applied from the event loop once the window has finished: the redraw lets
    // pending events run, which may delete a window still inside its OK.
    connect(window, &QDialog::accepted, this, &ReadingPages::targetsChanged, Qt::QueuedConnection);
    window->show();
    return window;
}

ReadingPages::~ReadingPages() = default;

void ReadingPages::addChartLink(QWidget *link) {
    chartLinks_->insertWidget(chartLinks_->count() - 1, link);
}

SeriesPageWidget &ReadingPages::pageOf(SeriesKind kind) const {
    return kind == SeriesKind::Fasting ? *fasting_ : *postMeal_;
}

void ReadingPages::OpenSeriesPage(SeriesKind kind) {
    host_.LastRequestTime().clear();
    Picture1->hide();
    emit seriesPageOpened(kind);
    host_.tabs()->setCurrentIndex(tabOf(kind));
    pageOf(kind).open();
}

void ReadingPages::reloadSeriesPages() {
    fasting_->open();
    postMeal_->open();
}

void ReadingPages::ShowHomeView() {
    showChartPanel();
    Picture1->showChartElements(false);
    emit homeViewShown();
}

void ReadingPages::showChartPanel() {
    Picture1->show();
    host_.tabs()->setCurrentIndex(0);
}

void ReadingPages::showChartElements(bool on) {
    Picture1->showChartElements(on);
}

void ReadingPages::drawChart(const ChartData &chart, const ChartSpec &style) {
    chartKind_ = style.kind;
    Picture1->DrawTrendChart(chart, style);
}

bool ReadingPages::saveChartImage(const QString &path, QString *error) {
    // The panel is drawn before its picture is taken.
    QCoreApplication::processEvents();
    return SavePanelAsBmp(Picture1, path, error);
}

bool ReadingPages::openPreview(QString *error) {
    // One preview at a time, always with the charts just drawn.
    if (preview_)
        preview_->close();
    auto *preview = new Form4(host_.dialogs(), *printer, host_.tabs()->window());
    if (askPdfPath)
        preview->askPdfPath = askPdfPath;
    if (!preview->load(error)) {
        delete preview;
        return false;
    }
    preview_ = preview;
    preview->show();
    return true;
}

void installReadingPages(PageHost &host) {
    if (!host.tabs()->findChild<ReadingPages *>())
        new ReadingPages(host);
}

} // namespace radirivo
