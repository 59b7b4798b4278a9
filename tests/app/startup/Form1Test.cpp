/*
 * Exercises the main window Form1 against scripted dialogs and a temporary home directory. It
 * covers closing to the tray or minimising, the tray tip and menu, command handling into the log,
 * exit and session end, and how request-browser replies are routed. It also covers the tab and
 * menu layout, the one-shot menu timer, the menu actions, the advertisement banner and the status
 * label. The fixture resets ExitRequested and programState() around every test because the window
 * reads and writes both as process-wide state. Tests swap in recorders or counters for
 * endProcessNow, runModal, openManagerPage and urlOpener, so actions can be observed without real
 * dialogs, browsers or process exit.
 */
#include "startup/Form1.h"
#include "accounts/ProgramState.h"
#include "accounts/frmPassWord.h"
#include "accounts/frmUserManager.h"
#include "download/DownLoadControl.h"
#include "info/AdBanner.h"
#include "info/AdContent.h"
#include "info/MainMenu.h"
#include "platform/ExchangeChannel.h"
#include "startup/frmAbout.h"
#include "startup/mdlMain.h"
#include "support/RecordedLinks.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QEventLoop>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

using namespace radirivo;

namespace {

// TearDown resets form explicitly, so the window is gone before the shared state is cleared and
// before dialogs and home are destroyed with the fixture.
class Form1 : public ::testing::Test {
protected:
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    std::unique_ptr<radirivo::Form1> form;

    void SetUp() override {
        ExitRequested = false;
        // The tip checks expect this name after the separator in the tray tip.
        programState().CurrentUser = "tester";
        // The window is only constructed here. Each test calls load() itself, and the tab and
        // menu-order tests inspect the window without loading it.
        form = std::make_unique<radirivo::Form1>(dialogs);
    }
    void TearDown() override {
        form.reset();
        ExitRequested = false;
        programState() = {};
    }
};

// With hide-to-tray on, close() is refused and the window is hidden. With it off, close() is still
// refused, but the window is only minimised, so it stays reachable.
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
    // The window is minimised before it is hidden, so the left-click check proves the restore does
    // not bring back the minimised state.
    form->close();
    ASSERT_FALSE(form->isVisible());
    emit form->tray().leftClicked();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
}

TEST_F(Form1, LoadSetsTheTipAndMenuAndSurvivesABadSkin) {
    // Three unusable skins: no file at all, a stylesheet with an unclosed brace, and a short
    // binary byte string. Each must leave the stylesheet empty while the rest of load() still
    // runs.
    for (const QByteArray &skin :
         {QByteArray(), QByteArray("QWidget { color: red;"), QByteArray("\xff\xfe\x00x", 4)}) {
        if (skin.isEmpty())
            QFile::remove(home.file("Web-II.skn"));
        else
            home.write("Web-II.skn", skin);
        // A fresh window is built and loaded for each skin, so no stylesheet carries over between
        // cases.
        radirivo::Form1 window(dialogs);
        window.load();
        EXPECT_TRUE(window.styleSheet().isEmpty());
        EXPECT_EQ(window.tray().tip(), "血糖监测平台 -- tester");
        EXPECT_EQ(window.tray().menu(), window.mnuRight);
        EXPECT_EQ(window.pOldWindowState, 0);
    }
    // A well-formed skin, by contrast, ends up as the window's stylesheet.
    home.write("Web-II.skn", "QWidget#Form1 { background: white; }");
    radirivo::Form1 skinned(dialogs);
    skinned.load();
    EXPECT_TRUE(skinned.styleSheet().contains("background: white"));
}

TEST_F(Form1, LongUserNameIsCutToTheTipField) {
    // The user name alone is longer than the tip field, so the tip must be cut.
    programState().CurrentUser = QString(40, QChar(u'糖')); // 80 bytes in GBK
    form->load();
    const QByteArray tip = QStringEncoder("GBK").encode(form->tray().tip());
    // Size is measured in GBK bytes, not characters. The prefix takes 16 bytes: six two-byte
    // characters plus the four ASCII characters of " -- ". Twenty-three more two-byte characters
    // reach 62 bytes, and a twenty-fourth would make 64. The bounds therefore allow a cut that
    // never splits a character.
    EXPECT_LE(tip.size(), 63) << "63 bytes and the NUL fill the 64-byte field";
    EXPECT_GE(tip.size(), 62);
    EXPECT_TRUE(form->tray().tip().startsWith("血糖监测平台 -- 糖"));
}

TEST_F(Form1, CommandsShowTheWindowAndAppendToTheLog) {
    form->load();
    QString error;
    // handleCommand returns true on success. The CRLF-separated entry from interpretCommand reads
    // back from txtInfo with single newlines.
    ASSERT_TRUE(form->handleCommand("CommandLine=abc", &error));
    EXPECT_EQ(form->txtInfo->toPlainText(), "\n新程序曾以命令行形式运行\n命令行为：\nabc");
    EXPECT_FALSE(form->isVisible());
    // Lowercase "active" is accepted without error but does nothing; only the exact "Active" shows
    // the window.
    EXPECT_TRUE(form->handleCommand("active", &error));
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->handleCommand("Active", &error));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(Form1, ACommandTheLogCannotTakeIsRefusedIntoTheCaption) {
    form->load();
    QString error;
    // The body alone already fills txtInfoCapacity, so with the heading added the entry cannot fit
    // in txtInfo.
    const QString huge = "CommandLine=" + QString(radirivo::Form1::txtInfoCapacity, QLatin1Char('x'));
    EXPECT_FALSE(form->handleCommand(huge, &error));
    EXPECT_FALSE(error.isEmpty());
    // A refusal is reported only through the window title; the log stays untouched.
    EXPECT_EQ(form->windowTitle(), error);
    EXPECT_TRUE(form->txtInfo->toPlainText().isEmpty());
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << "no message box for command failures";
}

TEST_F(Form1, ExitRemovesTheIconAndClosesEveryWindow) {
    form->load();
    form->show();
    QWidget other;
    other.show();
    // ExitApplication sets the global ExitRequested flag, removes the tray icon and closes every
    // top-level window, including one the form does not own.
    form->ExitApplication();
    EXPECT_TRUE(ExitRequested);
    EXPECT_FALSE(form->tray().isAdded());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(other.isVisible());
}

TEST_F(Form1, SessionEndEndsTheProcessWithoutClosingSteps) {
    form->load();
    int ended = 0;
    // endProcessNow is replaced by a counter so the test process survives. The session-end path
    // must call it exactly once without taking the steps that set ExitRequested.
    form->endProcessNow = [&] { ++ended; };
    form->onSessionEnding();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(ExitRequested);
}

// Runs the event loop for ms milliseconds.
void runEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Sends a page to the request browser and waits until its reply has been handled.
void completePage(radirivo::Form1 &window, const QString &body) {
    QEventLoop loop;
    // The connection is queued, so quit runs only after the directly connected documentComplete
    // handlers have finished with the reply. The five-second single shot ends the wait if the page
    // never completes.
    QObject::connect(window.WebBrowser2, &ExchangeChannel::documentComplete, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    // The body is percent-encoded into a UTF-8 data URL, so markup and Chinese text reach the
    // browser unchanged without a file or server.
    window.WebBrowser2->navigate(QUrl(QStringLiteral("data:text/html;charset=utf-8,") +
                                      QString::fromLatin1(QUrl::toPercentEncoding(body))));
    loop.exec();
}

TEST_F(Form1, EveryReplyOfTheRequestBrowserIsCopiedShownWhenKnownAndHandedOn) {
    form->load();
    QStringList handedOn;
    form->setInformationReplyHandler([&](const QString &reply) { handedOn << reply; });

    // pageBusy is set before a request, and handling the reply must clear it.
    form->setPageBusy(true);
    // The &#32; entities put spaces around the text. Text3 keeps them, while the dialog and the
    // handed-on reply get the trimmed text.
    completePage(*form, QStringLiteral("<body>&#32;同步成功！&#32;</body>"));
    EXPECT_EQ(form->Text3->toPlainText(), QStringLiteral(" 同步成功！ ")) << "the body text as it came";
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("同步成功！"));
    EXPECT_TRUE(dialogs.last().title.isEmpty()) << "the application's title";
    EXPECT_EQ(dialogs.last().icon, Dialogs::Icon::None);
    EXPECT_EQ(handedOn, QStringList{QStringLiteral("同步成功！")});
    EXPECT_FALSE(form->pageBusy());

    // An information reply shows nothing here and reaches the information area with its line breaks.
    dialogs.clear();
    form->setPageBusy(true);
    // Each <br> becomes CRLF in the handed-on reply. This text is not a known reply, so no box
    // appears.
    completePage(*form, QStringLiteral("<body>开始读取资讯信息<br>1,t,u,c,饮食,n,2008-1-1 10:00:00,user1<br>"
                                       "读取资讯信息成功！</body>"));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    ASSERT_EQ(handedOn.size(), 2);
    EXPECT_EQ(handedOn[1], QStringLiteral("开始读取资讯信息\r\n1,t,u,c,饮食,n,2008-1-1 10:00:00,user1\r\n"
                                          "读取资讯信息成功！"));
    EXPECT_FALSE(form->pageBusy());

    // pageBusy was not set again before this page, yet the known reply is still shown, so showing
    // does not depend on the busy flag.
    completePage(*form, QStringLiteral("<body>帐号已经被占用</body>"));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("帐号已经被占用")});
}

TEST_F(Form1, TabsAndNamedControls) {
    // The eight tabs exist straight after construction, before load(). Tab 6 is hidden and holds
    // Text3 and the request browser WebBrowser2.
    ASSERT_EQ(form->SSTab1->count(), 8);
    EXPECT_EQ(form->SSTab1->tabText(0), "走势图");
    EXPECT_EQ(form->SSTab1->tabText(2), "餐后数据");
    EXPECT_FALSE(form->SSTab1->isTabVisible(6));
    for (int shown : {0, 1, 2})
        EXPECT_TRUE(form->SSTab1->isTabVisible(shown));
    EXPECT_NE(form->findChild<QTextEdit *>("txtInfo"), nullptr);
    EXPECT_EQ(form->findChild<QPlainTextEdit *>("Text3")->parent(), form->SSTab1->widget(6));
    EXPECT_EQ(form->findChild<ExchangeChannel *>("WebBrowser2")->parent(), form->SSTab1->widget(6));
    EXPECT_NE(form->findChild<QMenu *>("mnuRight"), nullptr);
}

TEST_F(Form1, TheTrayMenuHoldsEveryItemInOrderWithTheManagementLoginHidden) {
    // Separators are written as "-", so the whole order, including where each separator sits, is
    // compared in one list.
    const QList<QAction *> actions = form->mnuRight->actions();
    QStringList items;
    for (QAction *a : actions)
        items << (a->isSeparator() ? QStringLiteral("-") : a->objectName() + "=" + a->text());
    EXPECT_EQ(items, QStringList({"mnuShow=显示主界面", "-", "mnuRegister=注册帐号", "-",
                                  "mnu_Introduce=推荐给朋友", "-", "mnuPWD=修改密码", "-", "mnu_About=关于",
                                  "-", "mnu_Manager=管理登陆", "-", "mnuExit=退出"}));
    // actions[3] follows the register item and actions[11] follows the management item. Each
    // separator is shown and hidden together with the item before it.
    EXPECT_EQ(form->mnu_seperator333, actions[3]);
    EXPECT_EQ(form->mnu_Seperator321, actions[11]);
    EXPECT_EQ(form->mnuRight->title(), "File");
    // Before load(), every item is visible except the management login and its separator.
    for (QAction *a : actions)
        EXPECT_EQ(a->isVisible(), a != form->mnu_Manager && a != form->mnu_Seperator321)
            << a->objectName().toStdString();
}

TEST_F(Form1, Timer1ActsOnceAfterHalfASecondOnTheMenuForTheAccount) {
    struct Case {
        bool loggedIn;
        QString user;
        bool registerShown, managerShown;
    };
    // The logged-out case shows the register item and its separator. A logged-in ordinary user
    // sees neither extra item. The last account name is the one given the management item.
    const Case cases[] = {
        {false, QStringLiteral("公用帐号"), true, false},
        {true, QStringLiteral("alice"), false, false},
        {true, QStringLiteral("VarnesKold"), false, true},
    };
    for (const Case &c : cases) {
        programState().LoggedIn = c.loggedIn;
        programState().CurrentUser = c.user;
        radirivo::Form1 window(dialogs);
        window.load();
        EXPECT_TRUE(window.Timer1->isActive());
        EXPECT_EQ(window.Timer1->interval(), 500);
        // Timer1_Timer is called directly instead of waiting 500 ms. It must stop the timer, so
        // the menu is set only once per window.
        window.Timer1_Timer();
        EXPECT_FALSE(window.Timer1->isActive()) << "it does not tick again";
        EXPECT_EQ(window.mnuRegister->isVisible(), c.registerShown) << c.user.toStdString();
        EXPECT_EQ(window.mnu_seperator333->isVisible(), c.registerShown);
        EXPECT_EQ(window.mnu_Manager->isVisible(), c.managerShown) << c.user.toStdString();
        EXPECT_EQ(window.mnu_Seperator321->isVisible(), c.managerShown);

        // A later login in the same run changes nothing.
        programState().LoggedIn = !c.loggedIn;
        // The event loop runs past the 500 ms interval. Had Timer1 kept running, the register item
        // would have followed the flipped login flag.
        runEvents(600);
        EXPECT_EQ(window.mnuRegister->isVisible(), c.registerShown);
    }
}

TEST_F(Form1, MenuItemsOpenTheirWindowsAndTheRecommendation) {
    // The hooks are set before load(). urlOpener records URLs, runModal records which dialog class
    // would run modally and checks the form is its parent, and openManagerPage counts calls.
    programState().ServerBaseUrl = QStringLiteral("http://sugar.example");
    test::RecordedLinks links;
    form->urlOpener = &links;
    QStringList opened;
    form->runModal = [&](QDialog &dialog) {
        if (qobject_cast<frmPassWord *>(&dialog))
            opened << "frmPassWord";
        if (qobject_cast<frmAbout *>(&dialog))
            opened << "frmAbout";
        EXPECT_EQ(dialog.parentWidget(), form.get());
    };
    int mailPages = 0;
    form->openManagerPage = [&] { ++mailPages; };
    form->load();

    form->mnu_Introduce->trigger();
    // The recommend item opens a mail link that introduceMailAddress builds from the server base
    // URL.
    EXPECT_EQ(links.opened, QStringList{introduceMailAddress("http://sugar.example")});
    form->mnuPWD->trigger();
    form->mnu_About->trigger();
    EXPECT_EQ(opened, QStringList({"frmPassWord", "frmAbout"}));
    form->mnu_Manager->trigger();
    EXPECT_EQ(mailPages, 1);

    // Registration does not go through runModal. It is created as an application-modal child
    // window, which the test finds and deletes.
    form->mnuRegister->trigger();
    auto *registration = form->findChild<frmUserManager *>();
    ASSERT_NE(registration, nullptr);
    EXPECT_TRUE(registration->isVisible());
    EXPECT_EQ(registration->windowModality(), Qt::ApplicationModal);
    delete registration;
}

TEST_F(Form1, TheBannerShowsAViewsPictureWithItsLinkOrTheDefault) {
    programState().ServerBaseUrl = QStringLiteral("http://sugar.example");
    test::RecordedLinks links;
    form->urlOpener = &links;
    // AD_3.JPG is the only picture written to the temporary home; AD_5.JPG never exists.
    QImage picture(76, 9, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(home.file("AD_3.JPG"), "JPG"));
    form->load();
    form->show();
    // Before any advert is shown, the banner leads to Nav.htm under the server base URL.
    EXPECT_EQ(form->Picture6->link(), "http://sugar.example/Nav.htm")
        << "the start banner leads to the service";

    form->ShowAdPicture(true, "AD_3.JPG", "http://ad.example/3");
    EXPECT_TRUE(form->Picture6->isVisible());
    EXPECT_EQ(form->Picture6->picturePath(), home.file("AD_3.JPG"));
    EXPECT_EQ(form->Picture6->toolTip(), "http://ad.example/3");
    emit form->Picture6->clicked();
    EXPECT_EQ(links.opened, QStringList{"http://ad.example/3"});

    // A link of only spaces counts as blank.
    form->ShowAdPicture(true, "AD_3.JPG", "  ");
    emit form->Picture6->clicked();
    EXPECT_EQ(links.opened.last(), "http://sugar.example/Nav.htm") << "a blank link opens the default";

    // This is the tab widget's top within the form while the banner shows. It must not move when
    // the banner hides, so the banner's space is kept.
    const int bannerBottom = form->SSTab1->mapTo(form.get(), QPoint(0, 0)).y();
    form->ShowAdPicture(true, "AD_5.JPG", "http://ad.example/5");
    EXPECT_FALSE(form->Picture6->isVisible()) << "a missing picture hides the banner";
    EXPECT_EQ(form->Picture6->toolTip(), "http://ad.example/5") << "its link stays set";
    // Layout changes arrive through posted events, so those events are processed before the
    // position is compared again.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->SSTab1->mapTo(form.get(), QPoint(0, 0)).y(), bannerBottom)
        << "the window keeps its layout";
}

TEST_F(Form1, TheRefreshStartsWithTheWindowAndTheStatusLabelIsOutOfSight) {
    form->load();
    // Timer2 is running every 3 seconds once load() returns.
    EXPECT_TRUE(form->Timer2->isActive());
    EXPECT_EQ(form->Timer2->interval(), 3000);
    EXPECT_EQ(form->dl1->objectName(), "dl1");
    EXPECT_TRUE(form->Label16->text().isEmpty());
    EXPECT_FALSE(form->Label16->isVisibleTo(form.get()));
    // A DLECode signal from dl1 writes its code into Label16, even though the label is not visible
    // within the form.
    emit form->dl1->DLECode(403);
    EXPECT_EQ(form->Label16->text(), "Error Code - [403] Access Denied!");
}

} // namespace
