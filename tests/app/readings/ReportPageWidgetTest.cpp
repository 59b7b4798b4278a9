/*
 * Exercises the report tab that installReportPage adds to the main window: its place after the
 * fixed tabs, the side-panel button and tray menu entries around it, the statistics table, the
 * targets window that changes its thresholds, printing, and the grid refresh after an import.
 * SetUp writes both series with dates relative to the real current date, then loads the window
 * with the readings pages and the report page installed, so every figure checked follows from
 * those four readings. The report widget is found as a child of the loaded window, and figure()
 * reads one cell of its statistics table.
 */
#include "readings/ReportPageWidget.h"
#include "accounts/Settings.h"
#include "platform/RequestLimiter.h"
#include "readings/ReadingPages.h"
#include "readings/frmTargets.h"
#include "startup/Form1.h"
#include "support/ImagePrinter.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace radirivo;
using radirivo::test::gbk;

namespace {

const QString H = QStringLiteral("时间;检测值");

class ReportPageWidget : public ::testing::Test {
protected:
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    std::unique_ptr<Form1> form;
    radirivo::ReportPageWidget *report = nullptr;

    void SetUp() override {
        // Relative dates keep yesterday's and today's readings inside the last 30 days, while the
        // reading from 45 days back appears only under all records.
        const QDate today = QDate::currentDate();
        QString fasting = H, postMeal = H;
        // Two fasting readings this week, one more a month and a half ago.
        fasting += "||" + today.addDays(-45).toString("yyyy-MM-dd") + ";5.0";
        fasting += "||" + today.addDays(-1).toString("yyyy-MM-dd") + ";6.5";
        fasting += "||" + today.toString("yyyy-MM-dd") + ";5.5";
        postMeal += "||" + today.toString("yyyy-MM-dd") + ";9.0";
        home.write("BeforEate.txt", gbk(fasting));
        home.write("AfterEate.txt", gbk(postMeal));
        form = std::make_unique<Form1>(dialogs);
        form->layoutSteps.push_back(installReadingPages);
        form->layoutSteps.push_back(installReportPage);
        form->load();
        report = form->findChild<radirivo::ReportPageWidget *>();
        ASSERT_NE(report, nullptr);
    }
    // Column 0 holds the fasting figures and column 1 the post-meal ones, as the tests below read
    // them.
    QString figure(int row, int column) const { return report->statistics->item(row, column)->text(); }
};

TEST_F(ReportPageWidget, ReportTabFollowsTheFixedTabsWhichStayAsTheyWere) {
    // A window with no install steps gives the fixed tabs to compare against; the report must be
    // the one extra tab, at index 8.
    Form1 plain(dialogs);
    ASSERT_EQ(form->SSTab1->count(), plain.SSTab1->count() + 1);
    for (int i = 0; i < plain.SSTab1->count(); ++i)
        EXPECT_EQ(form->SSTab1->tabText(i), plain.SSTab1->tabText(i)) << i;
    const int tab = form->SSTab1->indexOf(report);
    EXPECT_EQ(tab, 8);
    EXPECT_EQ(form->SSTab1->tabText(tab), "统计报告");
    // Installing a second time must not add another tab.
    installReportPage(*form);
    EXPECT_EQ(form->SSTab1->count(), 9) << "installed once";

    struct Control {
        QWidget *widget;
        const char *name;
    } controls[] = {{report->periodChooser, "时段"},   {report->printButton, "打印报告单"},
                    {report->pdfButton, "保存为PDF"},  {report->exportButton, "导出CSV"},
                    {report->importButton, "导入CSV"}, {report->statistics, "统计结果"}};
    for (const Control &c : controls)
        EXPECT_EQ(c.widget->accessibleName(), QString::fromUtf8(c.name));
}

TEST_F(ReportPageWidget, TheSideButtonOpensTheReportAsEveryPageChangeDoes) {
    auto *button = form->sidePanel->findChild<QPushButton *>("reportButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "统计报告");
    EXPECT_EQ(button->accessibleName(), "统计报告");
    // Shown so the side-panel buttons have laid-out positions before their y() values are
    // compared.
    form->show();
    // Right below the readings' own entries.
    auto *print = form->sidePanel->findChild<QPushButton *>("Command3");
    ASSERT_NE(print, nullptr);
    EXPECT_GT(button->y(), print->y());
    // A stamped request time must be cleared by the page change the button makes.
    form->LastRequestTime().set();
    ASSERT_FALSE(form->LastRequestTime().text().isEmpty());
    button->click();
    EXPECT_EQ(form->SSTab1->currentWidget(), report);
    EXPECT_TRUE(form->LastRequestTime().text().isEmpty());
    EXPECT_EQ(figure(0, 0), "2") << "shown with the files as they are";
    form->hide();
}

TEST_F(ReportPageWidget, ExportAndImportStandOnTheTrayMenuAfterThePasswordChange) {
    QStringList items;
    // Separators are listed as "-" and other actions as objectName=text, so the expected list
    // fixes both order and labels.
    for (QAction *a : form->mnuRight->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->objectName() + "=" + a->text());
    EXPECT_EQ(items, QStringList({"mnuShow=显示主界面", "-", "mnuRegister=注册帐号", "-",
                                  "mnu_Introduce=推荐给朋友", "-", "mnuPWD=修改密码", "-",
                                  "mnuTargets=目标范围", "-", "mnuExportCsv=导出CSV", "mnuImportCsv=导入CSV",
                                  "-", "mnu_About=关于", "-", "mnu_Manager=管理登陆", "-", "mnuExit=退出"}));
}

TEST_F(ReportPageWidget, ThePeriodChooserRecountsBothSeries) {
    // The default period holds two fasting readings, with mean (6.5+5.5)/2 = 6.0, and one
    // post-meal reading; all records adds the 5.0 from 45 days back, which becomes the lowest.
    form->SSTab1->setCurrentIndex(8);
    form->show();
    EXPECT_EQ(report->periodChooser->currentText(), "最近30天");
    EXPECT_EQ(report->statistics->verticalHeaderItem(0)->text(), "检测次数");
    EXPECT_EQ(figure(0, 0), "2");
    EXPECT_EQ(figure(1, 0), "6.0");
    EXPECT_EQ(figure(0, 1), "1");
    EXPECT_EQ(figure(6, 1), "1次（100%）");
    report->periodChooser->setCurrentIndex(report->periodChooser->findText("全部记录"));
    EXPECT_EQ(figure(0, 0), "3");
    EXPECT_EQ(figure(4, 0), "5.0") << "the lowest";
    EXPECT_FALSE(report->sheetPicture->pixmap().isNull());
    form->hide();
}

TEST_F(ReportPageWidget, LowsEstimatesAndNewTargetsFromTheMenuShowInTheReport) {
    const QString previous = ConfigFilePath;
    // ConfigFilePath is global: it points into the temporary home while targets are saved and is
    // restored at the end.
    ConfigFilePath = home.file("config.ini");
    form->SSTab1->setCurrentIndex(8);
    form->show();
    // Rows are found by heading so the checks don't rest on row order; a missing heading fails the
    // test and falls back to row 0.
    const auto row = [this](const QString &heading) {
        for (int r = 0; r < report->statistics->rowCount(); ++r)
            if (report->statistics->verticalHeaderItem(r)->text() == heading)
                return r;
        ADD_FAILURE() << heading.toStdString();
        return 0;
    };
    // This month: fasting 6.5 and 5.5, after a meal 9.0.
    EXPECT_EQ(figure(row("低于3.9"), 0), "0次（0%）");
    EXPECT_EQ(figure(row("低于3.0"), 1), "0次（0%）");
    // Worked: 6.5 and 5.5 have mean 6.0 and sample standard deviation of about 0.707, and
    // 0.707/6.0 gives 11.8%; the single post-meal reading gets a dash.
    EXPECT_EQ(figure(row("变异系数"), 0), "11.8%");
    EXPECT_EQ(figure(row("变异系数"), 1), "—");
    const int a1c = row("估算糖化血红蛋白");
    EXPECT_EQ(report->statistics->columnSpan(a1c, 0), 2) << "one figure for both series";
    // The estimate needs readings on at least 14 days, and only 2 days exist here.
    EXPECT_EQ(figure(a1c, 0), "—（需至少14天的检测记录，现有2天）");
    EXPECT_TRUE(report->note->text().contains("低血糖界限：3.9"));
    EXPECT_TRUE(report->note->text().contains("根据指尖血糖检测值估算"));

    auto *menu = form->findChild<QAction *>("mnuTargets");
    ASSERT_NE(menu, nullptr);
    menu->trigger();
    auto *window = form->findChild<frmTargets *>();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    // A low limit of 6.0 puts 5.5 below it, one of two readings or 50%, while a fasting upper of
    // 6.6 leaves 6.5 under it.
    window->txtLow->setText("6.0");
    window->txtFastingUpper->setText("6.6");
    window->cmdOK->click();
    QCoreApplication::processEvents();
    // An empty box list means the targets window accepted both values.
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join("|").toStdString();
    EXPECT_EQ(figure(row("低于6.0"), 0), "1次（50%）") << "5.5 lies below";
    EXPECT_EQ(figure(row("达到或超过上限"), 0), "0次（0%）") << "6.5 lies under 6.6";
    EXPECT_TRUE(report->note->text().contains("正常值上限：空腹6.6，餐后2小时7.8；低血糖界限：6.0"));
    form->hide();
    ConfigFilePath = previous;
}

TEST_F(ReportPageWidget, PrintsOnePageThroughThePrinter) {
    // The printer keeps each printed page as an image, so the page count and the ink on it can be
    // checked.
    auto printer = std::make_unique<test::ImagePrinter>();
    test::ImagePrinter *paper = printer.get();
    report->printer = std::move(printer);
    report->printSheet();
    ASSERT_EQ(paper->pages.size(), 1);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    const QImage &page = paper->pages.front();
    int inked = 0;
    // Every third pixel in each direction is sampled, and more than 1000 non-white samples count
    // as a drawn sheet.
    for (int y = 0; y < page.height(); y += 3)
        for (int x = 0; x < page.width(); x += 3)
            inked += page.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(inked, 1000) << "the sheet is drawn on the page";
}

TEST_F(ReportPageWidget, AnImportRefillsTheSeriesGrids) {
    auto *grid = form->findChild<QTableView *>("MSHFlexGrid1");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->model()->rowCount(), 1);
    emit report->readingsImported();
    // After the signal, the grid holds a title row plus the three fasting readings from SetUp.
    EXPECT_EQ(grid->model()->rowCount(), 4);
}

} // namespace
