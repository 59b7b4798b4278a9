// The submission window: its controls, what it shows when it opens, and how
// it hands the fields to its logic and shows the results.
#include "info/Form2.h"

#include "accounts/ProgramState.h"
#include "info/DocumentChannel.h"
#include "info/InfoState.h"

#include "InfoHome.h"
#include "support/LoopbackServers.h"
#include "support/ScriptedDialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

// Each test starts the feed state at a loopback address on the port that unusedPort returns, and
// gives the form scripted dialogs and an InfoDatabase.
class Form2Window : public ::testing::Test {
protected:
    void SetUp() override { startFeedState(QStringLiteral("http://127.0.0.1:%1").arg(unusedPort())); }

    InfoHome home;
    // The form's message boxes go here, and texts() lists them in order.
    ScriptedDialogs dialogs;
    InfoDatabase database;
};

// Controls are found by object name, so each name asserted here is how other code and tests reach
// that control.
TEST_F(Form2Window, ControlsCarryTheirNamesCaptionsAndAccessibleNames) {
    Form2 form(dialogs, database);
    EXPECT_EQ(form.objectName(), QStringLiteral("Form2"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("信息提交"));
    const std::pair<const char *, const char *> buttons[] = {
        {"Command1", "提交"}, {"Command2", "获取标题"}, {"Command6", "修改"},
        {"Command7", "删除"}, {"Command3", "新增类别"}, {"Command4", "删除类别"},
    };
    for (const auto &[name, caption] : buttons) {
        auto *b = form.findChild<QPushButton *>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->text(), QString::fromUtf8(caption)) << name;
        EXPECT_EQ(b->accessibleName(), QString::fromUtf8(caption)) << name;
    }
    const char *fields[] = {"网址", "标题", "说明", "提交人"};
    // The four edit boxes are named Text1(0) to Text1(3), and each carries its field's accessible
    // name.
    for (int i = 0; i < 4; ++i) {
        auto *box = form.findChild<QLineEdit *>(QStringLiteral("Text1(%1)").arg(i));
        ASSERT_NE(box, nullptr) << i;
        EXPECT_EQ(box->accessibleName(), QString::fromUtf8(fields[i]));
    }
    ASSERT_NE(form.findChild<QComboBox *>(QStringLiteral("Combo1")), nullptr);
    EXPECT_EQ(form.Combo1->accessibleName(), QStringLiteral("分类"));
    ASSERT_NE(form.findChild<QTextBrowser *>(QStringLiteral("WebBrowser1")), nullptr);
    // The result browser starts hidden; a submission shows it.
    EXPECT_FALSE(form.WebBrowser1->isVisibleTo(&form));
    EXPECT_NE(form.findChild<DocumentChannel *>(QStringLiteral("WebBrowser2")), nullptr);
}

TEST_F(Form2Window, OpensWithTheLastAddressAndTitleAndTheCategoryInEffect) {
    infoState().InfoCategory = QStringLiteral("运动");
    {
        Form2 first(dialogs, database);
        EXPECT_EQ(first.Text1.at(0)->text(), QString());
        // The last box shows the user name demo and cannot be edited.
        EXPECT_EQ(first.Text1.at(3)->text(), QStringLiteral("demo"));
        EXPECT_TRUE(first.Text1.at(3)->isReadOnly());
        EXPECT_EQ(first.Combo1->currentText(), QStringLiteral("运动"));
        QStringList items;
        for (int i = 0; i < first.Combo1->count(); ++i)
            items << first.Combo1->itemText(i);
        // The combo lists three categories in this order, with the one in effect selected.
        EXPECT_EQ(items,
                  (QStringList{QStringLiteral("药物"), QStringLiteral("运动"), QStringLiteral("饮食")}));

        first.Text1.at(0)->setText(QStringLiteral("  http://example.cn/a "));
        first.Text1.at(1)->setText(QStringLiteral("早餐,午餐"));
        first.Text1.at(2)->setText(QStringLiteral("说明文字"));
        first.Combo1->setEditText(QStringLiteral("饮食"));
        // The submission stores the address trimmed, the title with its ASCII comma turned into a
        // full-width one, and the typed category.
        first.Command1->click();
        EXPECT_TRUE(first.WebBrowser1->isVisibleTo(&first));
    }
    Form2 again(dialogs, database);
    EXPECT_EQ(again.Text1.at(0)->text(), QStringLiteral("http://example.cn/a"));
    EXPECT_EQ(again.Text1.at(1)->text(), QStringLiteral("早餐，午餐"));
    // The description is not carried over to the next form.
    EXPECT_EQ(again.Text1.at(2)->text(), QString());
    EXPECT_EQ(again.Combo1->currentText(), QStringLiteral("饮食"));
}

TEST_F(Form2Window, ARefusedFieldGetsTheFocus) {
    Form2 form(dialogs, database);
    form.show();
    form.Text1.at(0)->setText(QStringLiteral("http://example.cn/a"));
    form.Text1.at(1)->setText(QStringLiteral("abc"));
    // The title abc is refused, and focus moves to the title box.
    form.Command1->click();
    EXPECT_EQ(form.focusWidget(), form.Text1.at(1));
    // An address without a dot is refused next. The dialog texts show both refusals in order.
    form.Text1.at(0)->setText(QStringLiteral("nodot"));
    form.Command1->click();
    EXPECT_EQ(form.focusWidget(), form.Text1.at(0));
    EXPECT_EQ(dialogs.texts(),
              (QStringList{QStringLiteral("请输入资讯标题。"), QStringLiteral("无效网址，不能提交。")}));
}

TEST_F(Form2Window, AFetchedTitleFillsTheTitleBox) {
    ScriptedPageServer site;
    site.setPage("/a", "<html><head><title>Walking after meals</title></head></html>");
    Form2 form(dialogs, database);
    form.Text1.at(1)->setText(QStringLiteral("old"));
    form.Text1.at(0)->setText(site.baseUrl() + QStringLiteral("/a"));
    form.Command2->click();
    // The title is fetched in the background. The wait ends when fetchingTitle turns false, or
    // after ten seconds.
    ASSERT_TRUE(waitUntil([&] { return !form.submission().fetchingTitle(); }, 10000));
    // The fetched page title replaces the old text, in upper case.
    EXPECT_EQ(form.Text1.at(1)->text(), QStringLiteral("WALKING AFTER MEALS"));
}

} // namespace
