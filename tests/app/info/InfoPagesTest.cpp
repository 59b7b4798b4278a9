// The information pages in the main window: their controls, the category
// views, a refresh against the service through the window's one reply
// handler, and the submission window opened for the category.
#include "info/InfoPages.h"
#include "info/Form2.h"
#include "info/InfoBrowser.h"
#include "info/InfoState.h"

#include "accounts/ProgramState.h"
#include "platform/ClickableLabel.h"
#include "platform/ExchangeChannel.h"
#include "platform/GbkText.h"
#include "startup/Form1.h"

#include "InfoHome.h"
#include "support/LoopbackServers.h"
#include "support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

// Each test builds a main window whose layout steps include the info pages. The window is pointed
// at a loopback service, and its fixed clock puts every refresh in a test in the same minute.
class Pages : public ::testing::Test {
protected:
    void SetUp() override {
        // State is reset before the window loads, so it reads the loopback address and starts with
        // no category.
        startFeedState(service.baseUrl());
        // The info pages are queued before load() so they exist once the window is built; the
        // findChild lookup below depends on it.
        form.layoutSteps.push_back(installInfoPages);
        form.load();
        pages = form.findChild<InfoPages *>();
        ASSERT_NE(pages, nullptr);
    }

    // Matches on the browser's plain text, so a title is found whatever markup surrounds it.
    bool showsTitle(const char *title) const {
        return pages->WebBrowser1->toPlainText().contains(QString::fromUtf8(title));
    }

    // Members are built in declaration order and destroyed in reverse. The home and service exist
    // before the window, which is built from the dialogs and clock, and the window goes first.
    InfoHome home;
    LocalService service;
    ScriptedDialogs dialogs;
    FixedClock clock{QDateTime(QDate(2024, 3, 6), QTime(10, 0, 0))};
    Form1 form{dialogs, clock};
    InfoPages *pages = nullptr;
};

TEST_F(Pages, ControlsCarryTheirNamesCaptionsAndAccessibleNames) {
    // Buttons 14 to 16 refresh, 17 to 19 submit, and 13 also refreshes; each caption must equal
    // its accessible name.
    const std::pair<const char *, const char *> buttons[] = {
        {"Command14", "刷新"},        {"Command15", "刷新"},        {"Command16", "刷新"},
        {"Command17", "提交资讯 >>"}, {"Command18", "提交资讯 >>"}, {"Command19", "提交资讯 >>"},
        {"Command13", "刷新"},
    };
    for (const auto &[name, caption] : buttons) {
        auto *b = form.findChild<QPushButton *>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->text(), QString::fromUtf8(caption)) << name;
        EXPECT_EQ(b->accessibleName(), QString::fromUtf8(caption)) << name;
    }
    // Tabs 3 to 5 are the three category tabs; only tab 3's caption is checked against the first
    // side label.
    for (int tab = 3; tab <= 5; ++tab)
        EXPECT_TRUE(form.SSTab1->isTabVisible(tab)) << tab;
    EXPECT_EQ(form.SSTab1->tabText(3), QStringLiteral("饮食"));
    EXPECT_EQ(pages->Label18->text(), QStringLiteral("饮食"));
    EXPECT_EQ(pages->Label10->text(), QStringLiteral("运动"));
    EXPECT_EQ(pages->Label11->text(), QStringLiteral("药物"));
    EXPECT_EQ(pages->Label18->parentWidget(), form.sidePanel);
    ASSERT_NE(form.findChild<QWidget *>(QStringLiteral("Picture7")), nullptr);
    EXPECT_FALSE(pages->Picture7->isVisibleTo(&form));
    EXPECT_EQ(pages->Check1->text(), QStringLiteral("个人"));
    EXPECT_FALSE(pages->Check1->isChecked());
    EXPECT_EQ(form.findChild<InfoBrowser *>(QStringLiteral("WebBrowser1")), pages->WebBrowser1);
}

TEST_F(Pages, ARefreshShowsTheCategorysArticlesThroughTheReplyHandler) {
    // Label10 selects the second category, tab 4, before any article of it is stored.
    emit pages->Label10->clicked();
    EXPECT_EQ(form.SSTab1->currentIndex(), 4);
    // Nothing stored yet: the view says so rather than show another page.
    EXPECT_TRUE(pages->WebBrowser1->toPlainText().contains(QStringLiteral("还没有资讯")));
    // The refresh request runs on the main window's WebBrowser2, whose busy state the checks below
    // read.
    pages->Command15->click();
    ASSERT_TRUE(waitUntil([this] { return showsTitle("饭后散步多久最合适"); }, 10000));
    EXPECT_TRUE(showsTitle("适合中老年人的有氧运动"));
    EXPECT_TRUE(pages->WebBrowser1->toPlainText().contains(QStringLiteral("【运动】 -- 最新资讯")));
    EXPECT_EQ(pages->WebBrowser1->parentWidget(), form.SSTab1->widget(4));
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    // A second refresh in the same minute is refused; the label lets the next one through.
    pages->Command15->click();
    // The second click within the same clock minute only shows a message and starts no request.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("请不要频繁刷新")});
    EXPECT_FALSE(form.WebBrowser2->busy());
    // Clicking the category label again lifts the limit, so the next refresh starts a request.
    emit pages->Label10->clicked();
    pages->Command15->click();
    EXPECT_TRUE(form.WebBrowser2->busy());
}

TEST_F(Pages, AReplyThatArrivesOnAnotherTabIsStoredAndShownWhenTheCategoryIs) {
    // Marker content that must survive while the reply arrives on another tab.
    home.write(homePageFileName(), "before");
    emit pages->Label18->clicked();
    pages->Command14->click();
    form.SSTab1->setCurrentIndex(0); // the user moves on before the reply arrives
    // Waits until the shared channel is idle, then lets queued events deliver the reply to the
    // pages.
    ASSERT_TRUE(waitUntil([this] { return !form.WebBrowser2->busy(); }, 10000));
    QCoreApplication::processEvents();
    // The reply is stored even though its tab was left: three articles of the first category.
    EXPECT_EQ(pages->database().newestArticles(QStringLiteral("饮食"))->size(), 3);
    // The home page file is not rewritten while another tab is current.
    EXPECT_EQ(home.read(homePageFileName()), "before");

    // Showing the category again renders the stored articles and writes them to the home page file
    // in GBK.
    emit pages->Label18->clicked();
    EXPECT_TRUE(showsTitle("糖尿病患者的早餐搭配"));
    EXPECT_TRUE(fromGbk(home.read(homePageFileName())).contains(QStringLiteral("糖尿病患者的早餐搭配")));
}

TEST_F(Pages, TheSubmitButtonOpensTheSubmissionWindowForItsCategory) {
    QString category;
    // The replaced runSubmission receives the submission window instead of running it, and reads
    // its category combo.
    pages->runSubmission = [&](Form2 &f) { category = f.Combo1->currentText(); };
    pages->Command19->click();
    EXPECT_EQ(category, QStringLiteral("药物"));
    EXPECT_EQ(infoState().InfoCategory, QStringLiteral("药物"));
}

} // namespace
