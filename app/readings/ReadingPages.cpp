#include "readings/ReadingPages.h"

#include "accounts/LoginState.h"
#include "platform/PageHost.h"
#include "platform/ProgramFolder.h"
#include "platform/RequestLimiter.h"
#include "readings/SeriesGridModel.h"
#include "readings/mdlSavePIC.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace radirivo {

namespace {

// The grid's fixed title row and number column look like headings.
class FixedCellsModel : public SeriesGridModel {
public:
    using SeriesGridModel::SeriesGridModel;
    QVariant data(const QModelIndex &index, int role) const override {
        const bool fixed = index.row() == 0 || index.column() == 0;
        if (fixed && role == Qt::BackgroundRole)
            return QColor(230, 230, 230);
        if (index.row() == 0 && role == Qt::FontRole) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return SeriesGridModel::data(index, role);
    }
};

// A click into the value box selects its whole text with the caret at the start.
class SelectAllOnClick : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *box = static_cast<QLineEdit *>(watched);
            QTimer::singleShot(
                0, box, [box] { box->setSelection(int(box->text().size()), -int(box->text().size())); });
        }
        return false;
    }
};

QPushButton *button(const QString &name, const QString &caption, QWidget *parent) {
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    return b;
}

} // namespace

struct ReadingPages::Page {
    SeriesPage logic;
    int tab;
    QTableView *grid = nullptr;
    FixedCellsModel *model = nullptr;
    QDateEdit *picker = nullptr;
    QLineEdit *valueBox = nullptr;
    QPushButton *add = nullptr, *modify = nullptr, *remove = nullptr;
    bool rebuilding = false;
    bool picked = false; // the user chose the current row since the page was opened
};

ReadingPages::ReadingPages(PageHost &host)
    : QObject(host.tabs()), printer(defaultPrinter()), host_(host), folder_(programFolder()),
      store_(host.dialogs(), folder_) {
    setObjectName(QStringLiteral("readingPages"));
    fasting_.reset(new Page{SeriesPage(SeriesKind::Fasting, host.dialogs(), store_), 1});
    postMeal_.reset(new Page{SeriesPage(SeriesKind::PostMeal, host.dialogs(), store_), 2});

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
    connect(Picture1, &ChartPanel::readingsLegendClicked, this, [this] {
        OpenSeriesPage(Picture1->Label3->text().contains(QStringLiteral("空腹")) ? SeriesKind::Fasting
                                                                                 : SeriesKind::PostMeal);
    });
    connect(Picture1, &ChartPanel::limitLegendClicked, this, [this] { host_.tabs()->setCurrentIndex(2); });

    buildPage(*fasting_, tabs->widget(1));
    buildPage(*postMeal_, tabs->widget(2));
    MSHFlexGrid1 = fasting_->grid;
    DTPicker1 = fasting_->picker;
    Text1 = fasting_->valueBox;
    Command1 = fasting_->add;
    Command4 = fasting_->modify;
    Command6 = fasting_->remove;
    MSHFlexGrid2 = postMeal_->grid;
    DTPicker2 = postMeal_->picker;
    Text2 = postMeal_->valueBox;
    Command9 = postMeal_->add;
    Command8 = postMeal_->modify;
    Command7 = postMeal_->remove;
    const struct {
        Page *page;
        const char *grid, *picker, *value, *add, *modify, *remove, *gridName;
    } names[] = {
        {fasting_.get(), "MSHFlexGrid1", "DTPicker1", "Text1", "Command1", "Command4", "Command6",
         "空腹血糖数据"},
        {postMeal_.get(), "MSHFlexGrid2", "DTPicker2", "Text2", "Command9", "Command8", "Command7",
         "餐后2小时血糖数据"},
    };
    for (const auto &n : names) {
        n.page->grid->setObjectName(QString::fromLatin1(n.grid));
        n.page->grid->setAccessibleName(QString::fromUtf8(n.gridName));
        n.page->picker->setObjectName(QString::fromLatin1(n.picker));
        n.page->valueBox->setObjectName(QString::fromLatin1(n.value));
        n.page->add->setObjectName(QString::fromLatin1(n.add));
        n.page->modify->setObjectName(QString::fromLatin1(n.modify));
        n.page->remove->setObjectName(QString::fromLatin1(n.remove));
    }

    // Side panel: the page labels and the chart and print buttons.
    Label7 = new ClickableLabel(QStringLiteral("空腹血糖")); // fasting blood glucose
    Label7->setObjectName(QStringLiteral("Label7"));
    Label8 = new ClickableLabel(QStringLiteral("餐后2小时血糖")); // two hours after a meal
    Label8->setObjectName(QStringLiteral("Label8"));
    Command10 = button(QStringLiteral("Command10"), QStringLiteral("首页"), nullptr); // home
    Command5 = button(QStringLiteral("Command5"), QStringLiteral("空腹血糖曲线"), nullptr);
    Command2 = button(QStringLiteral("Command2"), QStringLiteral("餐后2小时曲线"), nullptr);
    Command3 = button(QStringLiteral("Command3"), QStringLiteral("打印图表"), nullptr); // print charts
    for (QWidget *entry :
         std::initializer_list<QWidget *>{Command10, Label7, Label8, Command5, Command2, Command3})
        host.addSideEntry(entry);
    connect(Label7, &ClickableLabel::clicked, this, [this] { OpenSeriesPage(SeriesKind::Fasting); });
    connect(Label8, &ClickableLabel::clicked, this, [this] { OpenSeriesPage(SeriesKind::PostMeal); });
    connect(Command10, &QPushButton::clicked, this, &ReadingPages::ShowHomeView);
    connect(Command5, &QPushButton::clicked, this, [this] { BuildChart(SeriesKind::Fasting); });
    connect(Command2, &QPushButton::clicked, this, [this] { BuildChart(SeriesKind::PostMeal); });
    connect(Command3, &QPushButton::clicked, this, &ReadingPages::PrintCharts);
}

ReadingPages::~ReadingPages() = default;

ReadingPages::Page &ReadingPages::pageOf(SeriesKind kind) {
    return kind == SeriesKind::Fasting ? *fasting_ : *postMeal_;
}

SeriesPage &ReadingPages::seriesPage(SeriesKind kind) {
    return pageOf(kind).logic;
}

void ReadingPages::buildPage(Page &page, QWidget *host) {
    page.grid = new QTableView(host);
    page.model = new FixedCellsModel(page.grid);
    page.grid->setModel(page.model);
    page.grid->horizontalHeader()->hide();
    page.grid->verticalHeader()->hide();
    page.grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    page.grid->setSelectionMode(QAbstractItemView::SingleSelection);
    page.grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    page.grid->horizontalHeader()->setStretchLastSection(true);
    page.grid->setMinimumWidth(320);

    // "检测日期": date of the measurement; "检测值": measured value
    auto *dateLabel = new QLabel(QStringLiteral("检测日期："), host);
    page.picker = new QDateEdit(QDate::currentDate(), host);
    page.picker->setCalendarPopup(true);
    page.picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    page.picker->setAccessibleName(QStringLiteral("检测日期"));
    dateLabel->setBuddy(page.picker);
    auto *valueLabel = new QLabel(QStringLiteral("检测值："), host);
    page.valueBox = new QLineEdit(host);
    page.valueBox->setAccessibleName(QStringLiteral("检测值"));
    page.valueBox->installEventFilter(new SelectAllOnClick(page.valueBox));
    valueLabel->setBuddy(page.valueBox);
    page.add = button({}, QStringLiteral("增加"), host);    // add
    page.modify = button({}, QStringLiteral("修改"), host); // modify
    page.remove = button({}, QStringLiteral("删除"), host); // delete

    auto *grid = new QGridLayout(host);
    grid->addWidget(page.grid, 0, 0, 6, 1);
    grid->addWidget(dateLabel, 0, 1);
    grid->addWidget(page.picker, 0, 2);
    grid->addWidget(valueLabel, 1, 1);
    grid->addWidget(page.valueBox, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(page.add);
    buttons->addWidget(page.modify);
    buttons->addWidget(page.remove);
    grid->addLayout(buttons, 2, 1, 1, 2);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(0, 1);

    page.logic.focusValueBox = [box = page.valueBox] { box->setFocus(Qt::OtherFocusReason); };
    page.logic.rowsChanged = [this, &page] { showRows(page); };

    connect(page.grid, &QTableView::clicked, this,
            [this, &page](const QModelIndex &index) { feedEditors(page, index.row()); });
    // Moving through the grid with the keyboard feeds the editors as a click does.
    connect(page.grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, &page](const QModelIndex &current) {
                if (!page.rebuilding && current.isValid())
                    feedEditors(page, current.row());
            });
    connect(page.add, &QPushButton::clicked, this, [this, &page] {
        takeEditors(page);
        page.logic.AddReading();
    });
    connect(page.modify, &QPushButton::clicked, this, [this, &page] {
        takeEditors(page);
        page.logic.ModifyReading();
    });
    connect(page.remove, &QPushButton::clicked, this, [this, &page] {
        takeEditors(page);
        page.logic.DeleteReading();
    });
    showRows(page);
}

void ReadingPages::showRows(Page &page) {
    page.rebuilding = true;
    page.model->setRows(page.logic.rows());
    page.grid->setColumnWidth(0, 48);
    page.grid->setColumnWidth(1, 130);
    // The current row is marked as selected only once the user has picked one;
    // until then the grid just holds it, as the question of modify and delete names it.
    if (page.logic.currentRow() > 0)
        page.grid->selectionModel()->setCurrentIndex(page.model->index(page.logic.currentRow(), 1),
                                                     page.picked ? QItemSelectionModel::ClearAndSelect |
                                                                       QItemSelectionModel::Rows
                                                                 : QItemSelectionModel::NoUpdate);
    page.rebuilding = false;
}

void ReadingPages::feedEditors(Page &page, int row) {
    page.logic.SelectRow(row);
    if (row < 1 || row > page.logic.rows().readingCount())
        return;
    page.picked = true;
    page.picker->setDate(page.logic.date);
    page.valueBox->setText(page.logic.value);
}

void ReadingPages::takeEditors(Page &page) {
    page.logic.date = page.picker->date();
    page.logic.value = page.valueBox->text();
}

void ReadingPages::OpenSeriesPage(SeriesKind kind) {
    host_.LastRequestTime().clear();
    Picture1->hide();
    emit seriesPageOpened(kind);
    Page &page = pageOf(kind);
    host_.tabs()->setCurrentIndex(page.tab);
    page.picked = false;
    page.logic.Load();
}

void ReadingPages::showChartPanel() {
    Picture1->show();
    host_.tabs()->setCurrentIndex(0);
}

void ReadingPages::ShowHomeView() {
    showChartPanel();
    Picture1->showChartElements(false);
    emit homeViewShown();
}

bool ReadingPages::BuildChart(SeriesKind kind) {
    const auto text = store_.SeriesTextWithoutHeader(kind);
    if (!text)
        return false;
    showChartPanel();
    const ChartBuild built = chartDataFor(kind, *text);
    Dialogs &dialogs = host_.dialogs();
    if (built.status == ChartBuild::Status::TooFew) {
        dialogs.message(built.message);
        OpenSeriesPage(kind);
        if (kind == SeriesKind::Fasting)
            Text1->setFocus(Qt::OtherFocusReason);
        return false;
    }
    if (built.status == ChartBuild::Status::NotANumber) {
        dialogs.message(built.message);
        return false;
    }
    Picture1->DrawTrendChart(built.data, chartSpec(kind));
    QCoreApplication::processEvents();
    QString why;
    if (!SavePanelAsBmp(Picture1, QDir(folder_).filePath(chartImageName(kind)), &why)) {
        dialogs.message(why);
        return false;
    }
    return true;
}

void ReadingPages::PrintCharts() {
    Picture1->showChartElements(false);
    showChartPanel();
    BuildChart(SeriesKind::Fasting);
    BuildChart(SeriesKind::PostMeal);
    // One preview at a time, always with the charts just drawn.
    if (preview_)
        preview_->close();
    auto *preview = new Form4(host_.dialogs(), *printer, host_.tabs()->window());
    if (askPdfPath)
        preview->askPdfPath = askPdfPath;
    QString why;
    if (!preview->load(&why)) {
        delete preview;
        host_.dialogs().message(why);
        return;
    }
    preview_ = preview;
    preview->show();
    Picture1->showChartElements(true);
}

void installReadingPages(PageHost &host) {
    if (!host.tabs()->findChild<ReadingPages *>())
        new ReadingPages(host);
}

} // namespace radirivo
