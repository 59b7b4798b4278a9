/*
 * Builds a CsvImportPreview over a ReadingImport that has read a CSV file in a temporary home,
 * then inspects the preview's widgets. These are the accepted and refused tables, the target
 * chooser, the import button and the summary text. The first test also edits the preview, ticking
 * a row and changing the target, and checks that the import state and the summary follow.
 */
#include "readings/CsvImportPreview.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace radirivo;
using radirivo::test::gbk;

namespace {

const QString H = QStringLiteral("时间;检测值");

TEST(CsvImportPreview, ShowsWhatIsAddedSkippedAndRefusedAndWhereRowsWithoutAKindGo) {
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    home.write("BeforEate.txt", gbk(H + "||2024-03-05;5.6"));
    home.write("AfterEate.txt", gbk(H));
    home.write("in.csv",
               QStringLiteral("日期,检测值\n2024-03-05,5.6\n2024-03-06,50\n2024-03-07,高\n").toUtf8());
    // The store reads the existing series from home, so the import can tell rows already held from
    // new ones.
    ReadingStore store(dialogs, home.path());
    ReadingImport import(dialogs, store);
    ASSERT_TRUE(import.read(home.file("in.csv")));

    CsvImportPreview preview(import);
    EXPECT_FALSE(preview.target->isHidden()) << "a file without a kind column asks where its rows go";
    QPushButton *ok = preview.importButton;
    EXPECT_EQ(ok->text(), "导入");
    ASSERT_EQ(preview.accepted->rowCount(), 1);
    QTableWidgetItem *tick = preview.accepted->item(0, 0);
    EXPECT_EQ(tick->text(), "2024-03-06");
    EXPECT_EQ(preview.accepted->item(0, 1)->text(), "空腹");
    EXPECT_EQ(preview.accepted->item(0, 2)->text(), "50（超出测量范围）");
    EXPECT_TRUE(preview.accepted->item(0, 2)->font().bold());
    ASSERT_EQ(preview.refused->rowCount(), 1);
    EXPECT_EQ(preview.refused->item(0, 0)->text(), "4");
    EXPECT_EQ(preview.refused->item(0, 2)->text(), "检测值不是数字");
    // A value beyond the meter's range starts unticked, so there is nothing to import yet.
    EXPECT_TRUE(tick->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(tick->checkState(), Qt::Unchecked);
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(preview.summary->text(),
              "空腹血糖新增0条，已有1条，不导入1条；餐后2小时血糖新增0条，已有0条。"
              "另有1行不能导入，见下表。其中1个数值超出血糖仪的测量范围，勾选后才导入，请核对。"
              "没有需要导入的新记录。");
    tick->setCheckState(Qt::Checked);
    // included takes the row's file line, which is 3 for the second data row.
    EXPECT_TRUE(import.included(3));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(preview.summary->text().startsWith("空腹血糖新增1条，已有1条；"))
        << preview.summary->text().toStdString();

    // Index 1 picks the post-meal series, which is empty, so both dated rows become new and two
    // rows are accepted.
    preview.target->setCurrentIndex(1);
    EXPECT_EQ(import.unlabelledTarget, SeriesKind::PostMeal);
    EXPECT_EQ(preview.accepted->rowCount(), 2) << "the post-meal series holds neither row yet";
    EXPECT_EQ(preview.accepted->item(1, 1)->text(), "餐后2小时");
}

TEST(CsvImportPreview, NothingNewLeavesTheImportButtonOff) {
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    home.write("BeforEate.txt", gbk(H + "||2024-03-05;5.6"));
    home.write("AfterEate.txt", gbk(H));
    home.write("in.csv", QStringLiteral("日期,类别,检测值\n2024-03-05,空腹,5.6\n").toUtf8());
    ReadingStore store(dialogs, home.path());
    ReadingImport import(dialogs, store);
    ASSERT_TRUE(import.read(home.file("in.csv")));
    CsvImportPreview preview(import);
    // A kind column hides the target chooser, and no refused rows hide that table. The only row
    // already exists, so the button stays off.
    EXPECT_TRUE(preview.target->isHidden());
    EXPECT_TRUE(preview.refused->isHidden());
    EXPECT_FALSE(preview.importButton->isEnabled());
    EXPECT_TRUE(preview.summary->text().endsWith("没有需要导入的新记录。"));
}

} // namespace
