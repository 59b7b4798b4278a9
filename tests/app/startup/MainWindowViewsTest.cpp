// The main window as the start-up composes it: every side label and legend
// lands on its view with the view's banner picture, the chart labels draw
// their chart, the navigation view shows the navigation page.
#include "startup/MainWindowViews.h"

#include "accounts/ProgramState.h"
#include "info/AdBanner.h"
#include "info/AdContent.h"
#include "info/InfoBrowser.h"
#include "info/InfoPages.h"
#include "platform/GbkText.h"
#include "readings/ReadingPages.h"
#include "startup/Form1.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

using namespace radirivo;
using radirivo::test::gbk;

namespace {

class MainWindowViews : public ::testing::Test {
protected:
    // Seeds the temporary home with everything the views read. That is one JPG per advert picture
    // in its own hue with a link for each, the information database copied from its template, the
    // navigation page, and two readings files in GBK.
    void SetUp() override {
        programState().ServerBaseUrl = QStringLiteral("http://sugar.example");
        for (int n = 0; n < AdContent::pictureCount; ++n) {
            QImage picture(76, 9, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(n * 40, 200, 200));
            ASSERT_TRUE(picture.save(home.file(AdContent::pictureFile(n)), "JPG"));
            programState().AdLinks[static_cast<size_t>(n)] = QStringLiteral("http://ad.example/%1").arg(n);
        }
        ASSERT_TRUE(QFile::copy(RADIRIVO_INFO_DB_TEMPLATE, home.file("info.dll")));
        home.write("Nav.htm", "<html><body>健康导航</body></html>");
        // Fields are split by ';' and rows by '||': a header row and two dated values.
        const QString two = QStringLiteral("时间;检测值||2024-03-01;5.6||2024-03-02;6.0");
        home.write("BeforEate.txt", gbk(two));
        home.write("AfterEate.txt", gbk(two));
        // layoutSteps decides which pages load() installs; here they are the readings and
        // information pages.
        form.layoutSteps = {installReadingPages, installInfoPages};
        form.load();
        // Timer1 would hide a chart whenever it comes; the tests call it themselves.
        form.Timer1->stop();
        // Timer2 is stopped too, so no refresh runs during the checks.
        form.Timer2->stop();
        form.show();
        readings = form.findChild<ReadingPages *>();
        info = form.findChild<InfoPages *>();
        views = form.views();
        ASSERT_TRUE(readings && info && views);
    }
    // A print preview opened by a test is deleted here, before the shared state is cleared.
    void TearDown() override {
        if (readings->preview())
            delete readings->preview();
        programState() = {};
    }

    QWidget *control(const char *name) const {
        auto *w = form.findChild<QWidget *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void click(const char *name) const {
        QWidget *w = control(name);
        // Labels are clicked by emitting clicked, and buttons through click(). Any other widget
        // type is left alone.
        if (auto *label = qobject_cast<ClickableLabel *>(w))
            emit label->clicked();
        else if (auto *button = qobject_cast<QPushButton *>(w))
            button->click();
    }
    // Gives the shown picture's file name, or "hidden", so expectations compare short names.
    QString banner() const {
        return form.Picture6->isVisible() ? form.Picture6->picturePath().section('/', -1)
                                          : QStringLiteral("hidden");
    }

    // Members are built in this order, so home and dialogs exist before form is built from
    // dialogs.
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    Form1 form{dialogs};
    ReadingPages *readings = nullptr;
    InfoPages *info = nullptr;
    radirivo::MainWindowViews *views = nullptr;
};

TEST_F(MainWindowViews, EachLabelLandsOnItsViewWithItsPicture) {
    struct Case {
        const char *control;
        int tab;
        QString picture; // the banner after the click; empty: unchanged
    };
    // Command10 is a button and the rest are labels. The chart and display labels keep whatever
    // banner was showing.
    const Case cases[] = {
        {"Label7", 1, "AD_1.JPG"},  {"Label8", 2, "AD_2.JPG"},  {"Command10", 0, "AD_0.JPG"},
        {"Label18", 3, "AD_4.JPG"}, {"Label10", 4, "AD_3.JPG"}, {"Label11", 5, "AD_5.JPG"},
        {"Label9", 3, "AD_6.JPG"},  {"Label2", 2, {}},          {"Label4", 2, {}},
        {"Label12", 0, {}},         {"Label13", 0, {}},         {"Label14", 0, {}},
        {"Label6", 0, {}},          {"Label15", 0, "AD_0.JPG"},
    };
    for (const Case &c : cases) {
        // Each case starts on tab 1 with AD_7.JPG showing, so an unchanged banner reads as
        // AD_7.JPG.
        form.SSTab1->setCurrentIndex(1);
        form.ShowAdPicture(true, "AD_7.JPG", {});
        dialogs.clear();
        click(c.control);
        EXPECT_EQ(form.SSTab1->currentIndex(), c.tab) << c.control;
        EXPECT_EQ(banner(), c.picture.isEmpty() ? QStringLiteral("AD_7.JPG") : c.picture) << c.control;
        EXPECT_TRUE(dialogs.boxes.isEmpty()) << c.control << ": " << dialogs.texts().join('|').toStdString();
        if (c.tab == 0) {
            EXPECT_TRUE(readings->Picture1->isVisible()) << c.control;
        }
    }
    // The last click, Label15, leaves the link of picture 0 set in SetUp.
    EXPECT_EQ(form.Picture6->link(), "http://ad.example/0");
}

TEST_F(MainWindowViews, ChartLabelsDrawTheirSeriesAndTheLegendOpensItsPage) {
    // Each chart label draws either the post-meal or the fasting series, whose name appears in the
    // chart legend Label3.
    const std::pair<const char *, const char *> charts[] = {
        {"Label12", "餐后"}, {"Label13", "空腹"}, {"Label14", "餐后"}, {"Label6", "空腹"}};
    for (const auto &[label, series] : charts) {
        form.SSTab1->setCurrentIndex(2);
        click(label);
        EXPECT_TRUE(readings->Picture1->chartShown()) << label;
        EXPECT_TRUE(readings->Picture1->Label3->text().contains(QString::fromUtf8(series))) << label;
    }
    // The readings legend leads to the page of the series drawn last.
    click("Label3");
    EXPECT_EQ(form.SSTab1->currentIndex(), 1);
    EXPECT_EQ(banner(), "AD_1.JPG");

    // Label15 opens the print preview, which TearDown deletes.
    click("Label15");
    EXPECT_NE(readings->preview(), nullptr) << "the print preview opened";
}

TEST_F(MainWindowViews, TheNavigationViewShowsTheNavigationPageUntilTheDietLabel) {
    // LastRequestTime is set first, so the navigation click can be seen clearing it.
    form.LastRequestTime().set();
    click("Label9");
    EXPECT_TRUE(form.LastRequestTime().text().isEmpty());
    EXPECT_EQ(info->WebBrowser1->currentPage(), home.file("Nav.htm"));
    EXPECT_TRUE(info->WebBrowser1->toPlainText().contains("健康导航"));
    EXPECT_TRUE(info->WebBrowser1->isVisible());
    EXPECT_FALSE(info->Command14->isVisible());
    EXPECT_FALSE(info->Command17->isVisible());
    EXPECT_FALSE(readings->Picture1->isVisible());

    // The diet label brings the information buttons back and replaces the navigation page.
    click("Label18");
    EXPECT_TRUE(info->Command14->isVisible());
    EXPECT_TRUE(info->Command17->isVisible());
    EXPECT_FALSE(info->WebBrowser1->toPlainText().contains("健康导航"));

    // The chart's own tab shows the chart panel again, however it is reached.
    form.SSTab1->setCurrentIndex(0);
    EXPECT_TRUE(readings->Picture1->isVisible());
}

TEST_F(MainWindowViews, LabelsCarryTheirCaptionsAndTheStatusLabelSitsInTheHiddenPanel) {
    const std::pair<const char *, const char *> captions[] = {
        {"Label12", "显示图表"}, {"Label13", "显示图表"},   {"Label14", "餐后2小时曲线"},
        {"Label6", "餐前曲线"},  {"Label15", "打印图表>>"}, {"Label9", "导航>>"},
    };
    for (const auto &[name, caption] : captions) {
        auto *label = qobject_cast<QLabel *>(control(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text(), QString::fromUtf8(caption));
        EXPECT_EQ(label->accessibleName(), QString::fromUtf8(caption));
    }
    // The chart labels sit in a container on their page, hence two parent steps. Label9 sits
    // directly in the side panel, and Label16 sits inside the information page's Picture7.
    EXPECT_EQ(views->Label13->parentWidget()->parentWidget(), form.SSTab1->widget(1))
        << "on the fasting page";
    EXPECT_EQ(views->Label12->parentWidget()->parentWidget(), form.SSTab1->widget(2))
        << "on the post-meal page";
    EXPECT_EQ(views->Label9->parentWidget(), form.sidePanel);
    EXPECT_EQ(form.Label16->parentWidget(), info->Picture7);
}

TEST_F(MainWindowViews, Timer1ShowsTheHomePictureOfTheChartPanel) {
    // Label13 draws a chart first, so Timer1_Timer has something to replace.
    click("Label13");
    ASSERT_TRUE(readings->Picture1->chartShown());
    form.Timer1_Timer();
    EXPECT_FALSE(readings->Picture1->chartShown());
    EXPECT_TRUE(readings->Picture1->Image2->isVisible());
}

} // namespace
