#pragma once

#include "info/DialogPrompts.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/PageHost.h"
#include "platform/RequestLimiter.h"
#include "platform/TrayIcon.h"
#include "platform/UrlOpener.h"

#include <QWidget>
#include <functional>

class QAction;
class QDialog;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QTextEdit;
class QTimer;
class QVBoxLayout;

namespace radirivo {

class AdBanner;
class AdContent;
class CommandServer;
class ExchangeChannel;
class MainWindowViews;

namespace download {
class DownLoadControl;
}

// The main window: banner, side panel and the tab control whose pages the
// other areas fill through the PageHost. It lives in the tray: closing hides it
// until the user chooses to exit.
class Form1 : public QWidget, public PageHost {
    Q_OBJECT
public:
    // The log box takes at most this many characters; a command that would
    // overflow it is refused.
    static constexpr int txtInfoCapacity = 1000000;

    explicit Form1(Dialogs &dialogs, const Clock &clock = Clock::system(), QWidget *parent = nullptr);
    ~Form1() override;

    // The load steps, in order: skin, layout, window state, session end, tray
    // icon; then Timer1 and Timer2 start.
    void load();
    // The areas add their pages and start-up content here, in this order.
    std::vector<std::function<void(PageHost &)>> layoutSteps;

    // Puts a picture of the program folder into the banner with its link, or
    // the default link when that is blank. A picture that cannot be shown
    // hides the banner; the link stays set.
    void ShowAdPicture(bool visible, const QString &fileName, const QString &link);
    // Half a second after load, once: the chart panel's home picture and the
    // menu as the login left it.
    void Timer1_Timer();

    // Serves the command channel on socketPath (only the first instance does).
    bool startCommandChannel(const QString &socketPath, QString *error = nullptr);
    // One command from another process; false refuses it.
    bool handleCommand(const QString &command, QString *error = nullptr);

    void restoreFromTray(); // left click on the tray icon
    void showTrayMenu();    // right click
    void ExitApplication();
    void onSessionEnding();

    // Where the desktop has no notification area the window is minimised
    // instead of hidden, so it can always be found again.
    bool hideToTray() const { return hideToTray_; }
    void setHideToTray(bool on) { hideToTray_ = on; }
    // What ends the process at log-off or shut-down; tests replace it.
    std::function<void()> endProcessNow;

    // PageHost
    QTabWidget *tabs() const override { return SSTab1; }
    void addSideEntry(QWidget *entry) override;
    Dialogs &dialogs() const override { return dialogs_; }
    RequestLimiter &LastRequestTime() override { return lastRequestTime_; }
    ExchangeChannel &requestBrowser() override { return *WebBrowser2; }
    void setInformationReplyHandler(std::function<void(const QString &replyText)> handler) override;
    bool pageBusy() const override { return pageBusy_; }
    void setPageBusy(bool busy) override { pageBusy_ = busy; }

    // The reply handler of WebBrowser2, run for every page it completes.
    void WebBrowser2_DocumentComplete();

    TrayIcon &tray() { return tray_; }
    QWidget *page(int index) const;
    AdContent &adContent() { return *adContent_; }
    // The side labels and views composed at load; null until then.
    MainWindowViews *views() const { return views_; }

    // The desktop's handler for web and mail addresses; tests replace it.
    UrlOpener *urlOpener = &desktopUrlOpener();
    // Shows the modal windows of the menu and returns when they close; tests replace it.
    std::function<void(QDialog &)> runModal;
    // Opens the mail page Form5, which embeds a browser; tests replace it.
    std::function<void()> openManagerPage;

    int pOldWindowState = 0;

    AdBanner *Picture6;
    QFrame *sidePanel;
    QTabWidget *SSTab1;
    QPlainTextEdit *Text3;        // tab 6: the last reply of WebBrowser2, as it came
    ExchangeChannel *WebBrowser2; // tab 6: the hidden request browser
    QTextEdit *txtInfo;
    QLabel *Label16; // the download status, out of sight
    QTimer *Timer1;
    QTimer *Timer2;
    download::DownLoadControl *dl1;

    QMenu *mnuRight;
    QAction *mnuShow;
    QAction *mnuRegister;
    QAction *mnu_seperator333;
    QAction *mnu_Introduce;
    QAction *mnuPWD;
    QAction *mnu_About;
    QAction *mnu_Manager;
    QAction *mnu_Seperator321;
    QAction *mnuExit;

    void mnuRegister_Click();
    void mnu_Introduce_Click();
    void mnuPWD_Click();
    void mnu_About_Click();
    void mnu_Manager_Click();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void unloadMainWindow();

    Dialogs &dialogs_;
    RequestLimiter lastRequestTime_; // LastRequestTime
    bool pageBusy_ = false;          // PageBusy
    QVBoxLayout *sideEntries_;
    std::function<void(const QString &)> informationReplyHandler_;
    TrayIcon tray_;
    CommandServer *commands_ = nullptr;
    bool hideToTray_;
    DialogPrompts prompts_; // dl1's boxes
    AdContent *adContent_;
    MainWindowViews *views_ = nullptr;
};

// Closes every window of the application, then ends the event loop. A window
// that refuses to close ends the program at once.
void UnloadAllForms();

} // namespace radirivo
