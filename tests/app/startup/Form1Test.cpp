#include "startup/Form1.h"
#include "accounts/LoginState.h"
#include "startup/StartupState.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QMenu>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace radirivo;

namespace {

class Form1 : public ::testing::Test {
protected:
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    std::unique_ptr<radirivo::Form1> form;

    void SetUp() override {
        ExitRequested = false;
        programState().CurrentUser = "tester";
        form = std::make_unique<radirivo::Form1>(dialogs);
    }
    void TearDown() override {
        form.reset();
        ExitRequested = false;
        programState() = {};
    }
};

TEST_F(Form1, CloseHidesToTrayOrMinimisesWithoutOne) {
    form->load();
    form->setHideToTray(true);
    form->show();
    EXPECT_FALSE(form->close()) << "the close is refused";
    EXPECT_FALSE(form->isVisible());

    form->setHideToTray(false);
    form->show();
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible()) << "without a notification area the window stays reachable";
    EXPECT_TRUE(form->isMinimized());
}

TEST_F(Form1, LeftClickBringsBackTheNormalWindow) {
    form->load();
    form->setHideToTray(true);
    form->show();
    form->showMinimized();
    form->close();
    ASSERT_FALSE(form->isVisible());
    emit form->tray().leftClicked();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
}

TEST_F(Form1, LoadSetsTheTipAndMenuAndSurvivesABadSkin) {
    for (const QByteArray &skin :
         {QByteArray(), QByteArray("QWidget { color: red;"), QByteArray("\xff\xfe\x00x", 4)}) {
        if (skin.isEmpty())
            QFile::remove(home.file("Web-II.skn"));
        else
            home.write("Web-II.skn", skin);
        radirivo::Form1 window(dialogs);
        window.load();
        EXPECT_TRUE(window.styleSheet().isEmpty());
        EXPECT_EQ(window.tray().tip(), "血糖监测平台 -- tester");
        EXPECT_EQ(window.tray().menu(), window.mnuRight);
        EXPECT_EQ(window.pOldWindowState, 0);
    }
    home.write("Web-II.skn", "QWidget#Form1 { background: white; }");
    radirivo::Form1 skinned(dialogs);
    skinned.load();
    EXPECT_TRUE(skinned.styleSheet().contains("background: white"));
}

TEST_F(Form1, LongUserNameIsCutToTheTipField) {
    programState().CurrentUser = QString(40, QChar(u'糖')); // 80 bytes in GBK
    form->load();
    const QByteArray tip = QStringEncoder("GBK").encode(form->tray().tip());
    EXPECT_LE(tip.size(), 63) << "63 bytes and the NUL fill the 64-byte field";
    EXPECT_GE(tip.size(), 62);
    EXPECT_TRUE(form->tray().tip().startsWith("血糖监测平台 -- 糖"));
}

TEST_F(Form1, CommandsShowTheWindowAndAppendToTheLog) {
    form->load();
    QString error;
    ASSERT_TRUE(form->handleCommand("CommandLine=abc", &error));
    EXPECT_EQ(form->txtInfo->toPlainText(), "\n新程序曾以命令行形式运行\n命令行为：\nabc");
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->handleCommand("active", &error));
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->handleCommand("Active", &error));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(Form1, ACommandTheLogCannotTakeIsRefusedIntoTheCaption) {
    form->load();
    QString error;
    const QString huge = "CommandLine=" + QString(radirivo::Form1::txtInfoCapacity, QLatin1Char('x'));
    EXPECT_FALSE(form->handleCommand(huge, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(form->windowTitle(), error);
    EXPECT_TRUE(form->txtInfo->toPlainText().isEmpty());
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << "no message box for command failures";
}

TEST_F(Form1, ExitRemovesTheIconAndClosesEveryWindow) {
    form->load();
    form->show();
    QWidget other;
    other.show();
    form->ExitApplication();
    EXPECT_TRUE(ExitRequested);
    EXPECT_FALSE(form->tray().isAdded());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(other.isVisible());
}

TEST_F(Form1, SessionEndEndsTheProcessWithoutClosingSteps) {
    form->load();
    int ended = 0;
    form->endProcessNow = [&] { ++ended; };
    form->onSessionEnding();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(ExitRequested);
}

TEST_F(Form1, TabsAndNamedControls) {
    ASSERT_EQ(form->SSTab1->count(), 8);
    EXPECT_EQ(form->SSTab1->tabText(0), "走势图");
    EXPECT_EQ(form->SSTab1->tabText(2), "餐后数据");
    EXPECT_FALSE(form->SSTab1->isTabVisible(6));
    for (int shown : {0, 1, 2})
        EXPECT_TRUE(form->SSTab1->isTabVisible(shown));
    EXPECT_NE(form->findChild<QTextEdit *>("txtInfo"), nullptr);
    EXPECT_NE(form->findChild<QMenu *>("mnuRight"), nullptr);
}

} // namespace
