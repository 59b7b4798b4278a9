/*
 * Drives the reading pages inside the main form through their widgets: the fasting and post-meal
 * series pages, the charts built from the series files, the targets window and the printed page.
 * Each test runs in a fresh temporary home where series are stored as GBK files. Message boxes are
 * recorded and answered by a scripted dialog object, and a test printer keeps printed pages as
 * images. What the code under test stores or draws is read back from that home.
 */
#include "readings/ReadingPages.h"
#include "accounts/Settings.h"
#include "readings/SeriesGridModel.h"
#include "readings/frmTargets.h"
#include "readings/mdlSavePIC.h"
#include "startup/Form1.h"
#include "support/ImagePrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace radirivo;
using radirivo::test::gbk;
using radirivo::test::ImagePrinter;

namespace {

// Title record that starts every series file; records are separated by "||" and fields by ";".
const QString H = QStringLiteral("时间;检测值");

// Builds n records one day apart from 2024-03-01 on. Values repeat every seven readings, so base
// 4.8 and step 0.3 give 4.8, 5.1 … 6.6, then 4.8 again for the eighth.
QString readings(int n, double base, double step) {
    QString text = H;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("||%1;%2")
                    .arg(QDate(2024, 3, 1).addDays(i).toString("yyyy-MM-dd"))
                    .arg(base + step * (i % 7));
    return text;
}

// Stands for a machine with no printer; attempts counts calls to begin so a test can show the
// printer is not opened.
class NoPrinter : public Printer {
public:
    bool available() const override { return false; }
    bool begin(QPainter &, QString *) override {
        ++attempts;
        return false;
    }
    bool end(QPainter &, QString *) override { return false; }
    int attempts = 0;
};

class ReadingPages : public ::testing::Test {
protected:
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    std::unique_ptr<Form1> form;
    radirivo::ReadingPages *pages = nullptr;

    // installReadingPages is added before load() so the pages are built as part of the form's
    // layout; the pages object is then found among the form's children.
    void SetUp() override {
        form = std::make_unique<Form1>(dialogs);
        form->layoutSteps.push_back(installReadingPages);
        form->load();
        pages = form->findChild<radirivo::ReadingPages *>();
        ASSERT_NE(pages, nullptr);
    }
    // A preview left open by a test is deleted before the form is destroyed.
    void TearDown() override {
        if (pages && pages->preview())
            delete pages->preview();
        form.reset();
    }

    // Series files are stored GBK-encoded under the name seriesFileName gives each kind.
    void put(SeriesKind kind, const QString &text) { home.write(seriesFileName(kind), gbk(text)); }
    QImage bmp(const QString &name) const { return QImage(home.file(name), "BMP"); }
    // Scans every pixel for an exact match, to show that a line colour appears anywhere in a saved
    // chart.
    static bool hasColour(const QImage &img, QRgb colour) {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) == colour)
                    return true;
        return false;
    }
};

// Tab 1 holds the fasting page, tab 2 the post-meal page, and -1 means the side panel. For push
// buttons the caption must equal the accessible name too.
TEST_F(ReadingPages, ControlsCarryTheirNamesCaptionsAndAccessibleNames) {
    struct Case {
        const char *name;
        int tab; // -1: side panel
        const char *accessible;
    } cases[] = {
        {"MSHFlexGrid1", 1, "空腹血糖数据"},
        {"DTPicker1", 1, "检测日期"},
        {"Text1", 1, "检测值"},
        {"Command1", 1, "增加"},
        {"Command4", 1, "修改"},
        {"Command6", 1, "删除"},
        {"Command12", 1, "同步到服务器 >>"},
        {"MSHFlexGrid2", 2, "餐后2小时血糖数据"},
        {"DTPicker2", 2, "检测日期"},
        {"Text2", 2, "检测值"},
        {"Command9", 2, "增加"},
        {"Command8", 2, "修改"},
        {"Command7", 2, "删除"},
        {"Command11", 2, "同步到服务器 >>"},
        {"Label7", -1, "空腹血糖"},
        {"Label8", -1, "餐后2小时血糖"},
        {"Command10", -1, "首页"},
        {"Command5", -1, "空腹血糖曲线"},
        {"Command2", -1, "餐后2小时曲线"},
        {"Command3", -1, "打印图表"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *host = c.tab < 0 ? form->sidePanel : form->SSTab1->widget(c.tab);
        auto *w = host->findChild<QWidget *>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->accessibleName(), QString::fromUtf8(c.accessible));
        if (auto *b = qobject_cast<QPushButton *>(w)) {
            EXPECT_EQ(b->text(), QString::fromUtf8(c.accessible));
        }
    }
    EXPECT_TRUE(pages->DTPicker1->calendarPopup());
    EXPECT_EQ(pages->MSHFlexGrid1->model()->rowCount(), 1) << "the titles stand in row 0 from the start";
    EXPECT_EQ(pages->MSHFlexGrid1->model()->index(0, 1).data().toString(), "时间");
    EXPECT_EQ(pages->MSHFlexGrid2->model()->index(0, 2).data().toString(), "检测值");
}

TEST_F(ReadingPages, SideLabelOpensThePageFilledFromItsFile) {
    put(SeriesKind::PostMeal, H + "||2024-03-05;7.1||2024-03-06;8.4");
    // set() leaves the last request refused, so the label click can be seen to reset both its text
    // and that flag.
    form->LastRequestTime().set();
    ASSERT_TRUE(form->LastRequestTime().refused());
    // Opening a page through its side label switches to tab 2, hides the chart panel and fills the
    // grid from the file. Row 0 holds titles and column 0 a running number. 8.4 carries the high
    // mark because the default post-meal limit is 7.8.
    emit pages->Label8->clicked();
    EXPECT_TRUE(form->LastRequestTime().text().isEmpty());
    EXPECT_FALSE(form->LastRequestTime().refused());
    EXPECT_EQ(form->SSTab1->currentIndex(), 2);
    EXPECT_TRUE(pages->Picture1->isHidden());
    QAbstractItemModel *grid = pages->MSHFlexGrid2->model();
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->index(2, 0).data().toString(), "2");
    EXPECT_EQ(grid->index(2, 1).data().toString(), "2024-03-06");
    EXPECT_EQ(grid->index(2, 2).data().toString(), "8.4↑") << "at or above the limit";
    // Neither the title row nor the number column can be selected.
    EXPECT_FALSE(grid->flags(grid->index(0, 1)) & Qt::ItemIsSelectable);
    EXPECT_FALSE(grid->flags(grid->index(1, 0)) & Qt::ItemIsSelectable);

    emit pages->Label7->clicked();
    EXPECT_EQ(form->SSTab1->currentIndex(), 1);
}

// A click on a data row copies its date and value into the editors, while a click on the title row
// copies nothing. Add trims the value and appends a record to the series file. Delete, confirmed
// by the queued yes, removes the record matching the editors' date and value.
TEST_F(ReadingPages, GridClickFeedsTheEditorsAndTheButtonsWriteTheFile) {
    put(SeriesKind::Fasting, H + "||2024-03-05;5.6||2024-03-06;6.2");
    pages->OpenSeriesPage(SeriesKind::Fasting);
    emit pages->MSHFlexGrid1->clicked(pages->MSHFlexGrid1->model()->index(2, 2));
    EXPECT_EQ(pages->DTPicker1->date(), QDate(2024, 3, 6));
    EXPECT_EQ(pages->Text1->text(), "6.2");
    emit pages->MSHFlexGrid1->clicked(pages->MSHFlexGrid1->model()->index(0, 1));
    EXPECT_EQ(pages->Text1->text(), "6.2") << "the title row feeds nothing";
    // Moving the current row with the keyboard feeds them as a click does.
    pages->Text1->clear();
    pages->MSHFlexGrid1->setCurrentIndex(pages->MSHFlexGrid1->model()->index(2, 1));
    EXPECT_EQ(pages->Text1->text(), "6.2");

    pages->Text1->setText(" 7.3 ");
    pages->DTPicker1->setDate(QDate(2024, 3, 7));
    pages->Command1->click();
    EXPECT_EQ(home.read("BeforEate.txt"), gbk(H + "||2024-03-05;5.6||2024-03-06;6.2||2024-03-07;7.3"));
    EXPECT_EQ(pages->MSHFlexGrid1->model()->rowCount(), 4);

    dialogs.answer(true);
    pages->Command6->click(); // the editors still name 2024-03-07 / 7.3
    EXPECT_EQ(dialogs.texts().last(), "删除成功");
    EXPECT_EQ(home.read("BeforEate.txt"), gbk(H + "||2024-03-05;5.6||2024-03-06;6.2"));
    EXPECT_EQ(home.read("AfterEate.txt"), QByteArray("<missing>"))
        << "the other page's file is never touched";
}

TEST_F(ReadingPages, ChartIsDrawnAndItsPanelWrittenAsBmp) {
    put(SeriesKind::Fasting, H + "||2024-03-05;5.6||2024-03-06;12.3||2024-03-07;6");
    // The chart button switches to tab 0 with no message. The chart title counts the readings
    // drawn, and the panel is written as BeforEate.bmp at the panel's own size.
    pages->Command5->click();
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join("|").toStdString();
    EXPECT_EQ(form->SSTab1->currentIndex(), 0);
    EXPECT_EQ(pages->Picture1->Label5->text(), "【空腹】 最近3次的检测走势图");
    EXPECT_EQ(pages->Picture1->Label3->text(), "空腹血糖");
    EXPECT_EQ(pages->Picture1->Label4->text(), "正常值上限（<6.1）");
    EXPECT_TRUE(pages->Picture1->chartShown());
    EXPECT_TRUE(pages->Picture1->Image2->isHidden());

    // Written off screen: the window was never shown.
    const QImage image = bmp("BeforEate.bmp");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), pages->Picture1->size());
    EXPECT_EQ(image.pixel(2, 2), qRgb(255, 255, 255)) << "white panel";
    EXPECT_TRUE(hasColour(image, qRgb(0, 0, 255))) << "readings line and its legend";
    EXPECT_TRUE(hasColour(image, qRgb(255, 0, 0))) << "limit line and its legend";
    EXPECT_FALSE(home.exists("AfterEate.bmp"));
    // The "*.bmp*" pattern also catches any name with text after .bmp, so only the final image may
    // be left.
    const QStringList leftovers = QDir(home.path()).entryList({"*.bmp*"}, QDir::Files);
    EXPECT_EQ(leftovers, QStringList{"BeforEate.bmp"}) << "no temporary file is left behind";

    // A new build replaces the image.
    put(SeriesKind::Fasting, H + "||2024-03-05;5.6||2024-03-06;6.2");
    pages->Command5->click();
    EXPECT_EQ(pages->Picture1->Label5->text(), "【空腹】 最近2次的检测走势图");
    // Two readings give another title and another picture, so the file differs from the first
    // image.
    EXPECT_NE(bmp("BeforEate.bmp"), image);
}

// Fewer than two readings, or any value that is not a number, stops the build with one message and
// no icon, and the earlier image file stays as it was. After a count failure the series page (tab
// 1 or 2) is in view. A bad-value message names the record by its 1-based position, and tab 0 is
// shown.
TEST_F(ReadingPages, ChartThatCannotBeDrawnTellsWhyAndKeepsTheEarlierImage) {
    struct Case {
        SeriesKind kind;
        QString text;
        QString said;
        int tab; // the tab shown afterwards
    } cases[] = {
        {SeriesKind::Fasting, H, "必须录入至少2个以上血糖监测数据，才能显示曲线", 1},
        {SeriesKind::PostMeal, H + "||2024-03-05;7.1", "必须录入至少2个以上血糖监测数据，才能显示曲线", 2},
        {SeriesKind::Fasting, H + "||2024-03-05;5.6||2024-03-06;abc",
         "第2条记录的检测值“abc”不是数字，无法显示曲线", 0},
        {SeriesKind::PostMeal, H + "||2024-03-05;x||2024-03-06;7",
         "第1条记录的检测值“x”不是数字，无法显示曲线", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        // A placeholder image is written first so the test can see it survive the failed build.
        home.write(chartImageName(c.kind), "earlier");
        put(c.kind, c.text);
        dialogs.clear();
        EXPECT_FALSE(pages->BuildChart(c.kind));
        EXPECT_EQ(dialogs.texts(), QStringList{c.said});
        EXPECT_EQ(dialogs.last().icon, Dialogs::Icon::None);
        EXPECT_EQ(form->SSTab1->currentIndex(), c.tab);
        EXPECT_EQ(home.read(chartImageName(c.kind)), QByteArray("earlier"));
    }
}

// On the post-meal chart Label1 opens the post-meal page, and on the fasting chart Label3 opens
// the fasting page, filled from file. The home button returns to tab 0 and shows Image2 in place
// of the chart.
TEST_F(ReadingPages, LegendsLeadToTheSeriesPagesAndHomeViewHidesTheChart) {
    put(SeriesKind::Fasting, H + "||2024-03-05;5.6||2024-03-06;6.2");
    put(SeriesKind::PostMeal, H + "||2024-03-05;7.6||2024-03-06;8.2");
    ASSERT_TRUE(pages->BuildChart(SeriesKind::PostMeal));
    emit pages->Picture1->Label1->clicked();
    EXPECT_EQ(form->SSTab1->currentIndex(), 2);
    ASSERT_TRUE(pages->BuildChart(SeriesKind::Fasting));
    emit pages->Picture1->Label3->clicked();
    EXPECT_EQ(form->SSTab1->currentIndex(), 1);
    ASSERT_EQ(pages->MSHFlexGrid1->model()->rowCount(), 3) << "the page was filled";
    form->SSTab1->setCurrentIndex(0);
    // With the fasting chart built, Label4 leads to tab 2.
    emit pages->Picture1->Label4->clicked();
    EXPECT_EQ(form->SSTab1->currentIndex(), 2);

    pages->Command10->click();
    EXPECT_EQ(form->SSTab1->currentIndex(), 0);
    EXPECT_FALSE(pages->Picture1->isHidden());
    EXPECT_FALSE(pages->Picture1->chartShown());
    EXPECT_FALSE(pages->Picture1->Image2->isHidden());
}

// Default limits are 6.1 fasting, 7.8 post-meal and 3.9 low. Values below the low limit get ↓,
// values at or above the high limit get ↑, and non-numbers get no mark. The tooltip and the
// accessible text give the reason.
TEST_F(ReadingPages, GridsMarkLowsAndHighsWhileTheEditorsTakeTheValueAsStored) {
    put(SeriesKind::Fasting, H + "||2024-03-05;2.8||2024-03-06;5.6||2024-03-07;6.1||2024-03-08;abc");
    put(SeriesKind::PostMeal, H + "||2024-03-05;3.2||2024-03-06;7.7||2024-03-07;7.8");
    pages->OpenSeriesPage(SeriesKind::Fasting);
    pages->OpenSeriesPage(SeriesKind::PostMeal);
    const auto column = [](QTableView *grid, int role = Qt::DisplayRole) {
        QStringList out;
        for (int r = 1; r < grid->model()->rowCount(); ++r)
            out << grid->model()->index(r, 2).data(role).toString();
        return out;
    };
    EXPECT_EQ(column(pages->MSHFlexGrid1), (QStringList{"2.8↓", "5.6", "6.1↑", "abc"}));
    EXPECT_EQ(column(pages->MSHFlexGrid2), (QStringList{"3.2↓", "7.7", "7.8↑"}));
    EXPECT_EQ(column(pages->MSHFlexGrid1, Qt::ToolTipRole),
              (QStringList{"低于3.9", "", "达到或超过上限6.1", ""}));
    EXPECT_EQ(column(pages->MSHFlexGrid2, Qt::AccessibleTextRole),
              (QStringList{"3.2 低于3.9", "7.7", "7.8 达到或超过上限7.8"}));

    // The grid shows 2.8↓ but the editor gets 2.8, so modify rewrites the same value and the file
    // bytes are unchanged.
    emit pages->MSHFlexGrid1->clicked(pages->MSHFlexGrid1->model()->index(1, 2));
    EXPECT_EQ(pages->Text1->text(), "2.8") << "the mark is not part of the value";
    dialogs.answer(true);
    pages->Command4->click();
    EXPECT_EQ(home.read("BeforEate.txt"),
              gbk(H + "||2024-03-05;2.8||2024-03-06;5.6||2024-03-07;6.1||2024-03-08;abc"));
}

TEST_F(ReadingPages, TheTargetsWindowSetsTheLimitsTheGridsAndTheChartFollow) {
    // ConfigFilePath is global: it is pointed at the temporary home here and restored at the end.
    const QString previous = ConfigFilePath;
    ConfigFilePath = home.file("config.ini");
    home.write("config.ini", gbk("[MAIN]\r\nUser=zhang\r\nName=张三\r\n"));
    put(SeriesKind::Fasting, H + "||2024-03-05;4.2||2024-03-06;6.5||2024-03-07;5.0");
    form->show();
    ASSERT_TRUE(pages->BuildChart(SeriesKind::Fasting));
    EXPECT_EQ(pages->Picture1->Label4->text(), "正常值上限（<6.1）");
    EXPECT_EQ(pages->Picture1->lowLegend->text(), "低血糖界限（<3.9）");

    auto *button = form->sidePanel->findChild<QPushButton *>("targetsButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "目标范围");
    EXPECT_EQ(button->accessibleName(), "目标范围");
    button->click();
    QPointer<frmTargets> window = form->findChild<frmTargets *>();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // The targets window is application-modal, and its OK button is the default button.
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(window->windowTitle(), "目标范围");
    struct Box {
        QLineEdit *box;
        const char *name, *accessible, *shown;
    } const boxes[] = {
        {window->txtFastingUpper, "txtFastingUpper", "空腹血糖上限", "6.1"},
        {window->txtPostMealUpper, "txtPostMealUpper", "餐后2小时血糖上限", "7.8"},
        {window->txtLow, "txtLow", "低血糖界限", "3.9"},
        {window->txtPatientName, "txtPatientName", "姓名", "张三"}, // as registered
    };
    for (const Box &b : boxes) {
        EXPECT_EQ(b.box->objectName(), b.name);
        EXPECT_EQ(b.box->accessibleName(), QString::fromUtf8(b.accessible));
        EXPECT_EQ(b.box->text(), QString::fromUtf8(b.shown));
    }
    for (QPushButton *b : {window->cmdOK, window->cmdCancel, window->cmdDefaults})
        EXPECT_EQ(b->accessibleName(), b->text());
    EXPECT_TRUE(window->cmdOK->isDefault());

    // Refused: told, the window stays with the box to mend in focus, nothing stored.
    window->txtFastingUpper->setText("６.４");
    window->txtLow->setText("abc");
    window->cmdOK->click();
    EXPECT_EQ(dialogs.texts(), QStringList{"低血糖界限必须是数字，例如 3.9"});
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->focusWidget(), window->txtLow);
    EXPECT_EQ(home.read("config.ini"), gbk("[MAIN]\r\nUser=zhang\r\nName=张三\r\n"));

    window->txtLow->setText("4.5");
    window->txtPatientName->setText("张三丰");
    // The second OK closes the window, and the only box shown is still the earlier refusal. The
    // new limits take effect: the legends read 6.4 and 4.5, and the grid marks 4.2 as low (below
    // 4.5) and 6.5 as high (at or above 6.4).
    window->cmdOK->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window && window->isVisible());
    EXPECT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(pages->Picture1->Label4->text(), "正常值上限（<6.4）") << "the chart on show is drawn again";
    EXPECT_EQ(pages->Picture1->lowLegend->text(), "低血糖界限（<4.5）");
    pages->OpenSeriesPage(SeriesKind::Fasting);
    QStringList values;
    for (int r = 1; r < pages->MSHFlexGrid1->model()->rowCount(); ++r)
        values << pages->MSHFlexGrid1->model()->index(r, 2).data().toString();
    EXPECT_EQ(values, (QStringList{"4.2↓", "6.5↑", "5.0"}));

    // Cancel stores nothing; the defaults button fills the defaults and keeps the name.
    const QByteArray stored = home.read("config.ini");
    // OpenTargets opens the window directly, filled with the stored values.
    window = pages->OpenTargets();
    EXPECT_EQ(window->txtFastingUpper->text(), "6.4");
    EXPECT_EQ(window->txtPatientName->text(), "张三丰");
    window->cmdDefaults->click();
    EXPECT_EQ(window->txtFastingUpper->text(), "6.1");
    EXPECT_EQ(window->txtLow->text(), "3.9");
    EXPECT_EQ(window->txtPatientName->text(), "张三丰");
    window->cmdCancel->click();
    EXPECT_EQ(home.read("config.ini"), stored);
    // The closed window is deleted later; flushing deferred deletes lets the QPointer become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window) << "a closed window goes";
    form->hide();
    ConfigFilePath = previous;
}

TEST_F(ReadingPages, TheRedrawAfterNewTargetsWaitsUntilTheTargetsWindowHasFinished) {
    // The redraw lets pending events run (the chart is drawn before its picture
    // is taken); run while the window is still finishing, those events may
    // delete the window under its own feet.
    const QString previous = ConfigFilePath;
    ConfigFilePath = home.file("config.ini");
    put(SeriesKind::Fasting, H + "||2024-03-05;4.2||2024-03-06;6.5||2024-03-07;5.0");
    form->show();
    ASSERT_TRUE(pages->BuildChart(SeriesKind::Fasting));
    QPointer<frmTargets> window = pages->OpenTargets();
    bool finished = false, redrawnWhenFinished = false;
    QObject::connect(window, &QDialog::finished, [&] { finished = true; });
    // Records whether targetsChanged, which leads to the redraw, is emitted only after the window
    // has emitted finished.
    QObject::connect(pages, &radirivo::ReadingPages::targetsChanged, [&] { redrawnWhenFinished = finished; });
    window->txtLow->setText("4.5");
    window->cmdOK->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(redrawnWhenFinished);
    EXPECT_EQ(pages->Picture1->lowLegend->text(), "低血糖界限（<4.5）");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    form->hide();
    ConfigFilePath = previous;
}

class PrintCharts : public ReadingPages {
protected:
    void SetUp() override {
        ReadingPages::SetUp();
        // Low fasting values against high post-meal ones, so the two charts differ plainly.
        put(SeriesKind::Fasting, readings(12, 4.8, 0.3));
        put(SeriesKind::PostMeal, readings(12, 9.5, 0.8));
    }
    // Command3 builds both charts and opens the preview; preview() is null when the preview could
    // not open.
    Form4 *openPreview() {
        pages->Command3->click();
        return pages->preview();
    }
};

// The preview puts both chart images on an 897x737 page box, each shifted 19 pixels left. The
// fasting chart is at the top and the post-meal chart 376 pixels down.
TEST_F(PrintCharts, PreviewShowsBothChartsShiftedLeftOnThePageBox) {
    Form4 *preview = openPreview();
    ASSERT_NE(preview, nullptr) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_TRUE(home.exists("BeforEate.bmp"));
    EXPECT_TRUE(home.exists("AfterEate.bmp"));
    EXPECT_EQ(preview->windowTitle(), " 打印预览");
    EXPECT_EQ(preview->Picture1->geometry(), QRect(0, 0, 897, 737));
    EXPECT_EQ(preview->Image1->pos(), QPoint(-19, 0));
    EXPECT_EQ(preview->Image2->pos(), QPoint(-19, 376));
    EXPECT_EQ(preview->Image1->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
              bmp("BeforEate.bmp").convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(preview->Command1->text(), "打印");
    EXPECT_EQ(preview->Command2->text(), "返回");
    EXPECT_TRUE(pages->Picture1->chartShown()) << "the chart elements come back after the preview opens";

    preview->Command2->click();
    // Back closes the preview, which is deleted later; sending deferred deletes makes preview()
    // return null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pages->preview(), nullptr) << "back closes the preview";
}

// Printing saves the page box as print.bmp without its buttons and draws that image on the test
// printer. A second press must give an identical page.
TEST_F(PrintCharts, PrintPageCapturesThePageWithoutButtonsAndPrintsItTwiceAlike) {
    auto *printer = new ImagePrinter;
    pages->printer.reset(printer);
    Form4 *preview = openPreview();
    ASSERT_NE(preview, nullptr);
    preview->Command1->click();
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join("|").toStdString();
    ASSERT_EQ(printer->pages.size(), 1);
    EXPECT_FALSE(preview->Command1->isHidden()) << "the buttons come back";

    const QImage page = bmp("print.bmp").convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(page.size(), QSize(897, 737));
    const QImage upper = bmp("BeforEate.bmp").convertToFormat(QImage::Format_RGB32);
    const QImage lower = bmp("AfterEate.bmp").convertToFormat(QImage::Format_RGB32);
    // The page holds the charts 19 pixels cut on the left, fasting above, and no
    // button covers the top right corner.
    EXPECT_EQ(page.copy(0, 0, upper.width() - 19, upper.height()),
              upper.copy(19, 0, upper.width() - 19, upper.height()));
    EXPECT_EQ(page.copy(0, 376, lower.width() - 19, lower.height()),
              lower.copy(19, 0, lower.width() - 19, lower.height()));

    // Printed at its own size, 200 twips in and 1000 down.
    const QImage printed = printer->pages[0];
    // At 15 twips per pixel, 200 twips is about 13.3 and rounds to 13, and 1000 twips is about
    // 66.7 and rounds to 67.
    EXPECT_EQ(printed.copy(13, 67, 897, 737), page);
    EXPECT_EQ(printed.pixel(5, 5), qRgb(255, 255, 255));

    preview->Command1->click();
    ASSERT_EQ(printer->pages.size(), 2);
    EXPECT_EQ(printer->pages[1], printed) << "the second press prints the same page";
}

TEST_F(PrintCharts, WithoutAPrinterThePageCanBeSavedAsPdf) {
    auto *none = new NoPrinter;
    pages->printer.reset(none);
    QTemporaryDir out;
    const QString pdf = out.filePath("page.pdf");
    pages->askPdfPath = [&] { return pdf; };
    Form4 *preview = openPreview();
    ASSERT_NE(preview, nullptr);

    // Declining leaves only the question and writes no file; agreeing writes the page to the path
    // askPdfPath returns and confirms it.
    dialogs.answer(false);
    preview->Command1->click();
    EXPECT_EQ(dialogs.boxes.size(), 1) << "declined: nothing else is said";
    EXPECT_EQ(dialogs.boxes[0].kind, "question");
    EXPECT_FALSE(QFile::exists(pdf));

    dialogs.clear();
    dialogs.answer(true);
    preview->Command1->click();
    ASSERT_EQ(dialogs.boxes.size(), 2);
    EXPECT_EQ(dialogs.boxes[1].text, "打印页已保存为PDF文件：" + pdf);
    EXPECT_EQ(none->attempts, 0) << "the missing printer is never opened";
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("%PDF"));

    // The PDF's look is checked by rendering its one page with pdftoppm at 96 dpi; without the
    // tool the rest is skipped.
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm is not installed; the page's look is not checked";
    ASSERT_EQ(QProcess::execute(pdftoppm, {"-r", "96", "-png", pdf, out.filePath("p")}), 0);
    EXPECT_EQ(QDir(out.path()).entryList({"p*.png"}).size(), 1) << "one page";
    const QImage rendered = QImage(out.filePath("p-1.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(rendered.isNull());

    // Where the page lands on A4 with 10 mm margins: shrunk to the printable width.
    const QImage page = bmp("print.bmp").convertToFormat(QImage::Format_RGB32);
    // Pixels per millimetre at 96 dpi, about 3.78.
    const double mm = 96 / 25.4;
    // The page is shrunk to the 190 mm printable width less its 200-twip left offset: (718.1 −
    // 13.3) / 897 ≈ 0.786.
    const double scale = (190 * mm - 200 / 15.0) / page.width();
    // The top left lands at the 10 mm margin plus the twip offsets, about (51, 104). The page
    // spans about 705 by 579 pixels.
    const QRect at(qRound(10 * mm + 200 / 15.0), qRound(10 * mm + 1000 / 15.0), qRound(page.width() * scale),
                   qRound(page.height() * scale));
    // Compared coarsely and over a few pixels of slack, since the PDF is drawn anew at another size.
    auto coarse = [](const QImage &img) {
        // Shrinking by six smooths away small differences in how the PDF redraws lines and text.
        return img.scaled(img.width() / 6, img.height() / 6, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    // Mean absolute RGB difference per coarse pixel, taken at the best of the 81 shifts within 4
    // pixels either way.
    auto distance = [&](const QRect &where, const QImage &want) {
        double best = 1e9;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const QImage a = coarse(rendered.copy(where.translated(dx, dy))), b = coarse(want);
                double sum = 0;
                for (int y = 0; y < a.height(); ++y)
                    for (int x = 0; x < a.width(); ++x) {
                        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                        sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                               std::abs(qBlue(p) - qBlue(q));
                    }
                best = std::min(best, sum / (a.width() * a.height()));
            }
        return best;
    };
    // Each chart as the page shows it: its left strip cut off.
    auto onPage = [&](const char *name) {
        const QImage chart = bmp(name).convertToFormat(QImage::Format_RGB32);
        return chart.copy(19, 0, chart.width() - 19, chart.height())
            .scaled(qRound((chart.width() - 19) * scale), qRound(chart.height() * scale),
                    Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    const QImage upperChart = onPage("BeforEate.bmp");
    const QImage lowerChart = onPage("AfterEate.bmp");
    const QRect upperAt(at.topLeft(), upperChart.size());
    const QRect lowerAt = upperAt.translated(0, qRound(376 * scale));
    // Each position must match its own chart at least twice as closely as the other chart; the
    // differing value levels make the two charts easy to tell apart.
    EXPECT_LT(distance(upperAt, upperChart) * 2, distance(upperAt, lowerChart)) << "fasting chart on top";
    EXPECT_LT(distance(lowerAt, lowerChart) * 2, distance(lowerAt, upperChart)) << "post-meal chart below";
}

TEST_F(PrintCharts, EmptyPageBoxAndMissingImagesAreReported) {
    ImagePrinter printer;
    Form4 bare(dialogs, printer);
    // A Form4 built on its own has an empty Picture1, so PrintPicture reports it and prints
    // nothing.
    EXPECT_FALSE(bare.PrintPicture(bare.Picture1));
    EXPECT_EQ(dialogs.texts(), QStringList{"Picture1中没有图片可打印！"});
    EXPECT_TRUE(printer.pages.isEmpty());

    // Neither series can be charted and no image was ever written: the preview cannot open.
    put(SeriesKind::Fasting, H);
    put(SeriesKind::PostMeal, H);
    dialogs.clear();
    pages->Command3->click();
    EXPECT_EQ(pages->preview(), nullptr);
    // The three boxes are one "at least 2 readings" message per series, then the failure to load
    // the fasting image, after which the preview stays closed.
    ASSERT_EQ(dialogs.boxes.size(), 3);
    EXPECT_EQ(dialogs.boxes[2].text, "无法载入图片“BeforEate.bmp”：文件不存在");
}

TEST_F(PrintCharts, OneChartableSeriesStillPrintsItsChart) {
    // Fasting readings only: the post-meal chart was never drawn, so its half
    // of the page stays blank and the fasting chart prints.
    put(SeriesKind::Fasting, H + "||2024-03-01;5.6||2024-03-02;6.0");
    put(SeriesKind::PostMeal, H);
    ASSERT_FALSE(home.exists("AfterEate.bmp"));
    dialogs.clear();
    pages->Command3->click();
    ASSERT_NE(pages->preview(), nullptr);
    EXPECT_FALSE(pages->preview()->Image1->pixmap().isNull());
    EXPECT_TRUE(pages->preview()->Image2->pixmap().isNull());
    // Only the post-meal build complains. The missing post-meal image gives no load message,
    // unlike the missing fasting image in the test above.
    EXPECT_EQ(dialogs.texts(), QStringList{"必须录入至少2个以上血糖监测数据，才能显示曲线"});
}

} // namespace
