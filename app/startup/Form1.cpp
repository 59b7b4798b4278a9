/*
 * The main window: a banner on top, a side panel of entries, a tab control of eight pages (some
 * hidden until views fill them), a tray icon and its menu. The constructor only builds the
 * controls and connects signals. load() must follow it, once layoutSteps is set: it applies the
 * skin, runs the layout steps, creates MainWindowViews, hooks session end, adds the tray icon and
 * starts both timers. Closing hides or minimises the window unless ExitApplication has set
 * ExitRequested, which lets UnloadAllForms close every window and quit. Commands from other
 * processes arrive through handleCommand, and replies to the hidden page 6 through
 * WebBrowser2_DocumentComplete.
 */
#include "startup/Form1.h"

#include "accounts/ProgramState.h"
#include "accounts/frmPassWord.h"
#include "accounts/frmUserManager.h"
#include "download/DownLoadControl.h"
#include "info/AdBanner.h"
#include "info/AdContent.h"
#include "info/Form5.h"
#include "info/MainMenu.h"
#include "platform/CommandChannel.h"
#include "platform/ExchangeChannel.h"
#include "platform/ProgramFolder.h"
#include "platform/Skin.h"
#include "platform/Text.h"
#include "startup/Commands.h"
#include "startup/MainWindowViews.h"
#include "startup/ReplyToShow.h"
#include "startup/TrayTip.h"
#include "startup/frmAbout.h"
#include "startup/mdlMain.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QSessionManager>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>

namespace radirivo {

namespace {

// Captions of the tab control's pages, by index.
const char *const tabCaptions[] = {
    "走势图",   // 0 trend chart
    "餐前数据", // 1 fasting readings
    "餐后数据", // 2 post-meal readings
    "饮食",     // 3 diet
    "运动",     // 4 exercise
    "药物",     // 5 medication
    "Submit",   // 6 hidden request page
    "后台管理", // 7 management
};

} // namespace

// endProcessNow, runModal and openManagerPage are members that hold the default behaviour.
// endProcessNow ends the process at once with std::_Exit(0), so no destructors or exit handlers
// run. runModal uses exec, and openManagerPage opens the mail page with ExitRequested. Replacing
// them changes what session end and the menu items do.
Form1::Form1(Dialogs &dialogs, const Clock &clock, QWidget *parent)
    : QWidget(parent), endProcessNow([] { std::_Exit(0); }), runModal([](QDialog &dialog) { dialog.exec(); }),
      openManagerPage([this] { openMailPage(this, ExitRequested); }), dialogs_(dialogs),
      lastRequestTime_(clock), tray_(this), hideToTray_(TrayIcon::available()), prompts_(dialogs) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(applicationTitle());
    setWindowIcon(QIcon(QStringLiteral(":/radirivo.png")));
    resize(980, 700);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Picture6 = new AdBanner(this);
    outer->addWidget(Picture6);
    connect(Picture6, &AdBanner::clicked, this, [this] {
        // The banner opens its link only when it has one; a click on an empty link does nothing.
        if (!Picture6->link().isEmpty())
            urlOpener->openAddress(Picture6->link());
    });

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    outer->addLayout(body, 1);

    sidePanel = new QFrame(this);
    sidePanel->setObjectName(QStringLiteral("sidePanel"));
    sidePanel->setMinimumWidth(150);
    auto *side = new QVBoxLayout(sidePanel);
    side->setContentsMargins(8, 12, 8, 12);
    // The areas' entries stand at the top, one below the other.
    sideEntries_ = new QVBoxLayout;
    sideEntries_->setContentsMargins(0, 0, 0, 0);
    side->addLayout(sideEntries_);
    side->addStretch(1);
    body->addWidget(sidePanel);

    SSTab1 = new QTabWidget(this);
    SSTab1->setObjectName(QStringLiteral("SSTab1"));
    // Pages are added in tabCaptions order, and each object name takes the count before the add,
    // giving SSTab1Page0 to SSTab1Page7. page(index) relies on this order.
    for (const char *caption : tabCaptions) {
        auto *pageWidget = new QWidget(SSTab1);
        pageWidget->setObjectName(QStringLiteral("SSTab1Page%1").arg(SSTab1->count()));
        SSTab1->addTab(pageWidget, QString::fromUtf8(caption));
    }
    // Page 6 still holds Text3 and WebBrowser2 and works while its tab is hidden.
    SSTab1->setTabVisible(6, false); // the request page is never shown
    Text3 = new QPlainTextEdit(page(6));
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setReadOnly(true);
    Text3->hide();
    WebBrowser2 = new ExchangeChannel(page(6));
    WebBrowser2->setObjectName(QStringLiteral("WebBrowser2"));
    connect(WebBrowser2, &ExchangeChannel::documentComplete, this, &Form1::WebBrowser2_DocumentComplete);
    // The information and management views are shown once their areas fill
    // them; until then an empty page would only puzzle the user.
    for (int empty : {3, 4, 5, 7})
        SSTab1->setTabVisible(empty, false);
    body->addWidget(SSTab1, 1);

    // The log box of the management page.
    txtInfo = new QTextEdit(page(7));
    txtInfo->setObjectName(QStringLiteral("txtInfo"));
    txtInfo->setReadOnly(true);
    txtInfo->setAcceptRichText(false);
    txtInfo->setAccessibleName(QStringLiteral("日志"));
    auto *manage = new QVBoxLayout(page(7));
    manage->addWidget(txtInfo);

    // The download status, kept out of sight: the layout step puts it into the
    // hidden panel Picture7 when the information area has one.
    Label16 = new QLabel(this);
    Label16->setObjectName(QStringLiteral("Label16"));
    Label16->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The first tick comes 500 ms after load. Timer1_Timer then stops the timer, so it runs once
    // per start.
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);

    dl1 = new download::DownLoadControl(this);
    dl1->setObjectName(QStringLiteral("dl1"));
    dl1->setPrompts(&prompts_);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(AdContent::Timer2IntervalMs);
    // AdContent uses dl1 and Timer2 built just above, so they must exist first. Its download
    // status text goes into Label16.
    adContent_ = new AdContent(programState(), *dl1, *Timer2, programFolder(), this);
    adContent_->letEventsRun = [] { QCoreApplication::processEvents(); };
    adContent_->showDownloadStatus = [this](const QString &text) { Label16->setText(text); };
    connect(Timer2, &QTimer::timeout, adContent_, &AdContent::Timer2_Timer);

    mnuRight = new QMenu(QStringLiteral("File"), this);
    mnuRight->setObjectName(QStringLiteral("mnuRight"));
    const auto item = [this](const char *name, const QString &caption) {
        QAction *action = mnuRight->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    const auto separator = [this](const char *name = nullptr) {
        QAction *action = mnuRight->addSeparator();
        if (name)
            action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    mnuShow = item("mnuShow", QStringLiteral("显示主界面")); // show the main window
    separator();
    mnuRegister = item("mnuRegister", QStringLiteral("注册帐号")); // register an account
    // Only these two separators are named, because Timer1_Timer shows and hides them along with
    // their items.
    mnu_seperator333 = separator("mnu_seperator333");
    mnu_Introduce = item("mnu_Introduce", QStringLiteral("推荐给朋友")); // recommend to a friend
    separator();
    mnuPWD = item("mnuPWD", QStringLiteral("修改密码")); // change password
    separator();
    mnu_About = item("mnu_About", QStringLiteral("关于")); // about
    separator();
    mnu_Manager = item("mnu_Manager", QStringLiteral("管理登陆")); // management login
    mnu_Seperator321 = separator("mnu_Seperator321");
    mnuExit = item("mnuExit", QStringLiteral("退出")); // exit
    // The manager item and its separator stay hidden until Timer1_Timer finds managerItems set.
    mnu_Manager->setVisible(false);
    mnu_Seperator321->setVisible(false);
    connect(mnuShow, &QAction::triggered, this, &Form1::restoreFromTray);
    connect(mnuRegister, &QAction::triggered, this, &Form1::mnuRegister_Click);
    connect(mnu_Introduce, &QAction::triggered, this, &Form1::mnu_Introduce_Click);
    connect(mnuPWD, &QAction::triggered, this, &Form1::mnuPWD_Click);
    connect(mnu_About, &QAction::triggered, this, &Form1::mnu_About_Click);
    connect(mnu_Manager, &QAction::triggered, this, &Form1::mnu_Manager_Click);
    connect(mnuExit, &QAction::triggered, this, &Form1::ExitApplication);

    connect(&tray_, &TrayIcon::leftClicked, this, &Form1::restoreFromTray);
    connect(&tray_, &TrayIcon::rightClicked, this, &Form1::showTrayMenu);
}

Form1::~Form1() = default;

QWidget *Form1::page(int index) const {
    return SSTab1->widget(index);
}

void Form1::addSideEntry(QWidget *entry) {
    entry->setParent(sidePanel);
    sideEntries_->addWidget(entry);
}

void Form1::setInformationReplyHandler(std::function<void(const QString &replyText)> handler) {
    informationReplyHandler_ = std::move(handler);
}

void Form1::WebBrowser2_DocumentComplete() {
    // However the handling ends, the information page is no longer busy.
    const auto done = qScopeGuard([this] { pageBusy_ = false; });
    const auto page = WebBrowser2->readReply();
    if (!page)
        return;
    Text3->setPlainText(*page);
    // Read from the page, not back from the box, which would turn CR LF into LF.
    const QString reply = TrimSpaces(*page);
    // Any message is shown before the handler gets the trimmed reply.
    if (const auto shown = replyToShow(reply))
        dialogs_.message(*shown);
    if (informationReplyHandler_)
        informationReplyHandler_(reply);
}

void Form1::load() {
    // A missing or broken skin leaves the plain look; it never stops the program.
    applySkin(this, skinFilePath());

    // The layout step: the start banner until a view shows its own, tab 0,
    // the areas' pages, then the side labels and views that join them.
    Label16->clear();
    Picture6->setLink(AdContent::bannerLink({}, programState().ServerBaseUrl));
    Picture6->loadPicture(programFile(QStringLiteral("ad.jpg")));
    SSTab1->setCurrentIndex(0);
    for (auto &step : layoutSteps)
        step(*this);
    // Label16 moves into Picture7 only when a layout step created a child with that name and gave
    // it a layout. Otherwise it stays a hidden child of Form1.
    if (auto *hidden = findChild<QWidget *>(QStringLiteral("Picture7")); hidden && hidden->layout())
        hidden->layout()->addWidget(Label16);
    // The views are created once, so a second load keeps the existing ones.
    if (!views_)
        views_ = new MainWindowViews(*this);

    // 0 here makes restoreFromTray bring a minimised window back to the normal state.
    pOldWindowState = 0;

    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(
            gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { onSessionEnding(); },
            Qt::AutoConnection);
    }

    tray_.AddTrayIcon(this, mnuRight, trayTipFor(programState().CurrentUser));

    Timer1->start();
    Timer2->start();
}

void Form1::ShowAdPicture(bool visible, const QString &fileName, const QString &link) {
    Picture6->setVisible(visible);
    Picture6->setLink(AdContent::bannerLink(link, programState().ServerBaseUrl));
    if (!Picture6->loadPicture(programFile(fileName)))
        Picture6->hide();
}

void Form1::Timer1_Timer() {
    // The new interval applies only if the timer is started again. stop() makes this handler run
    // once per start.
    Timer1->setInterval(60000);
    Timer1->stop();
    if (views_)
        views_->showChartHome();
    const ProgramState &state = programState();
    const MenuVisibility menu = menuVisibilityAfterLogin(state.LoggedIn, state.CurrentUser);
    // The register items follow the login state both ways. The manager items are only ever
    // switched on here, never hidden again.
    mnuRegister->setVisible(menu.registerItems);
    mnu_seperator333->setVisible(menu.registerItems);
    if (menu.managerItems) {
        mnu_Manager->setVisible(true);
        mnu_Seperator321->setVisible(true);
    }
}

void Form1::mnuRegister_Click() {
    openRegistrationWindow(dialogs_, this, true);
}

void Form1::mnu_Introduce_Click() {
    urlOpener->openAddress(introduceMailAddress(programState().ServerBaseUrl));
}

void Form1::mnuPWD_Click() {
    frmPassWord window(dialogs_, this);
    runModal(window);
}

void Form1::mnu_About_Click() {
    frmAbout box(this);
    runModal(box);
}

void Form1::mnu_Manager_Click() {
    openManagerPage();
}

bool Form1::startCommandChannel(const QString &socketPath, QString *error) {
    // The server is created only once. Later calls keep the first socketPath and only call listen
    // again.
    if (!commands_)
        commands_ = new CommandServer(
            socketPath, [this](const QString &command, QString *err) { return handleCommand(command, err); },
            this);
    return commands_->listen(error);
}

bool Form1::handleCommand(const QString &command, QString *error) {
    const CommandOutcome outcome = interpretCommand(command);
    // Both outcomes can apply to one command, and show happens even if appending to the log then
    // fails.
    if (outcome.show)
        show();
    if (outcome.appendToLog) {
        // characterCount includes the document's final paragraph separator. If txtInfoCapacity
        // were 100, a log of 90 characters plus 20 to append would give 110 > 100, and the whole
        // text would be refused rather than cut.
        if (txtInfo->document()->characterCount() + outcome.appendToLog->size() > txtInfoCapacity) {
            // "日志框已满": the log box is full
            const QString why = QStringLiteral("日志框已满，无法追加命令行内容");
            setWindowTitle(why);
            if (error)
                *error = why;
            return false;
        }
        QTextCursor cursor(txtInfo->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(*outcome.appendToLog);
    }
    return true;
}

void Form1::restoreFromTray() {
    // If the window was minimised, pOldWindowState 0 gives the normal state. Otherwise only the
    // minimised flag is cleared, so a maximised state is kept. show, raise and activateWindow then
    // bring back a window that was hidden to the tray.
    if (isMinimized())
        setWindowState(pOldWindowState == 0 ? Qt::WindowNoState : windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void Form1::showTrayMenu() {
    activateWindow();
    mnuRight->popup(QCursor::pos());
}

void Form1::closeEvent(QCloseEvent *event) {
    if (ExitRequested) {
        event->accept();
        return;
    }
    // Unless an exit was asked for, close is refused. The window goes to the tray if one was
    // available when Form1 was built, else it is minimised.
    event->ignore();
    if (hideToTray_)
        hide();
    else
        showMinimized();
}

void Form1::ExitApplication() {
    // ExitRequested must be set before UnloadAllForms closes this window, or closeEvent would
    // refuse the close again.
    tray_.RemoveTrayIcon();
    ExitRequested = true;
    unloadMainWindow();
}

void Form1::unloadMainWindow() {
    // Nothing of ours is worth keeping in memory past this point; the kernel
    // reclaims it when the process ends, so no working-set trimming is needed.
    UnloadAllForms();
}

void Form1::onSessionEnding() {
    // Log-off or shut-down: no closing steps, nothing to ask.
    if (endProcessNow)
        endProcessNow();
}

void UnloadAllForms() {
    // A window closed earlier may take others with it, so hold them weakly.
    QList<QPointer<QWidget>> windows;
    // The list is taken first and held through QPointer, because closing one window may delete
    // others; deleted ones come back null and are skipped. Menus and non-windows are not closed.
    for (QWidget *w : QApplication::topLevelWidgets())
        windows.append(w);
    for (const QPointer<QWidget> &w : windows) {
        if (!w || !w->isWindow() || qobject_cast<QMenu *>(w.data()))
            continue;
        if (!w->close())
            std::_Exit(1);
    }
    QCoreApplication::quit();
}

} // namespace radirivo
