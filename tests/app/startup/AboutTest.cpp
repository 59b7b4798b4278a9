/*
 * Checks the about dialog. frmAbout::versionLine turns the local version into the shown line, and
 * a dialog built after programState().LocalVersion is set shows that version among fixed texts.
 * Escape or the default OK button hides it.
 */
#include "accounts/LoginState.h"
#include "startup/frmAbout.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace radirivo;

namespace {

TEST(About, VersionLineAndContent) {
    // An empty or blank version falls back to 1.0.0; any other text follows "版本 " untouched,
    // surrounding spaces included.
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("版本 1.0.0")},
        {QStringLiteral("   "), QStringLiteral("版本 1.0.0")},
        {QStringLiteral("2.3"), QStringLiteral("版本 2.3")},
        {QStringLiteral(" 2.3 "), QStringLiteral("版本  2.3 ")},
    };
    for (const auto &[local, line] : cases)
        EXPECT_EQ(frmAbout::versionLine(local), line) << local.toStdString();

    // Set before the dialog is built, since its version label is checked straight after
    // construction.
    programState().LocalVersion = QStringLiteral("2.3");
    frmAbout about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("血糖监测平台"));
    EXPECT_EQ(about.lblTitle->text(), QStringLiteral("血糖图表打印"));
    EXPECT_EQ(about.lblVersion->text(), QStringLiteral("版本 2.3"));
    EXPECT_TRUE(
        about.lblDescription->text().endsWith(QStringLiteral("\n本软件使用非常简单，而且完全免费。")));
    EXPECT_TRUE(about.lblDescription->text().startsWith(QStringLiteral("血糖检测值录入电脑集中管理，")));
    EXPECT_EQ(about.cmdOK->text(), QStringLiteral("确定"));
    EXPECT_TRUE(about.cmdOK->isDefault());

    about.show();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&about, &esc);
    EXPECT_FALSE(about.isVisible());
    about.show();
    about.cmdOK->click();
    EXPECT_FALSE(about.isVisible());
    // Restores the shared program state so later tests start from the defaults.
    programState() = ProgramState();
}

} // namespace
