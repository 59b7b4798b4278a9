#include "startup/Form1.h"

#include "accounts/LoginState.h"
#include "platform/CommandChannel.h"
#include "platform/ExchangeChannel.h"
#include "platform/ProgramFolder.h"
#include "platform/Skin.h"
#include "platform/Text.h"
#include "startup/Commands.h"
#include "startup/ReplyToShow.h"
#include "startup/StartupState.h"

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

Form1::Form1(Dialogs &dialogs, const Clock &clock, QWidget *parent)
    : QWidget(parent), endProcessNow([] { std::_Exit(0); }), dialogs_(dialogs), lastRequestTime_(clock),
      tray_(this), hideToTray_(TrayIcon::available()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(applicationTitle());
    setWindowIcon(QIcon(QStringLiteral(":/radirivo.png")));
    resize(980, 700);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Picture6 = new QLabel(this);
    Picture6->setObjectName(QStringLiteral("Picture6"));
    Picture6->setFixedHeight(90);
    Picture6->setScaledContents(true);
    outer->addWidget(Picture6);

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
    for (const char *caption : tabCaptions) {
        auto *pageWidget = new QWidget(SSTab1);
        pageWidget->setObjectName(QStringLiteral("SSTab1Page%1").arg(SSTab1->count()));
        SSTab1->addTab(pageWidget, QString::fromUtf8(caption));
    }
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

    mnuRight = new QMenu(QStringLiteral("File"), this);
    mnuRight->setObjectName(QStringLiteral("mnuRight"));
    mnuShow = mnuRight->addAction(QStringLiteral("显示主界面")); // show the main window
    mnuShow->setObjectName(QStringLiteral("mnuShow"));
    mnuRight->addSeparator();
    mnuExit = mnuRight->addAction(QStringLiteral("退出")); // exit
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    connect(mnuShow, &QAction::triggered, this, &Form1::restoreFromTray);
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
    if (const auto shown = replyToShow(reply))
        dialogs_.message(*shown);
    if (informationReplyHandler_)
        informationReplyHandler_(reply);
}

void Form1::load() {
    // A missing or broken skin leaves the plain look; it never stops the program.
    applySkin(this, skinFilePath());

    Picture6->setPixmap(QPixmap(programFile(QStringLiteral("ad.jpg"))));
    SSTab1->setCurrentIndex(0);
    for (auto &step : layoutSteps)
        step(*this);

    pOldWindowState = 0;

    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(
            gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { onSessionEnding(); },
            Qt::AutoConnection);
    }

    tray_.AddTrayIcon(this, mnuRight, trayTipFor(programState().CurrentUser));
}

bool Form1::startCommandChannel(const QString &socketPath, QString *error) {
    if (!commands_)
        commands_ = new CommandServer(
            socketPath, [this](const QString &command, QString *err) { return handleCommand(command, err); },
            this);
    return commands_->listen(error);
}

bool Form1::handleCommand(const QString &command, QString *error) {
    const CommandOutcome outcome = interpretCommand(command);
    if (outcome.show)
        show();
    if (outcome.appendToLog) {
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
    event->ignore();
    if (hideToTray_)
        hide();
    else
        showMinimized();
}

void Form1::ExitApplication() {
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
