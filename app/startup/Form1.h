#pragma once

#include "platform/Dialogs.h"
#include "platform/TrayIcon.h"

#include <QWidget>
#include <functional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QTabWidget;
class QTextEdit;

namespace radirivo {

class CommandServer;

// The main window: banner, side panel and the tab control whose pages the
// other areas fill. It lives in the tray: closing hides it until the user
// chooses to exit.
class Form1 : public QWidget {
    Q_OBJECT
public:
    // The log box takes at most this many characters; a command that would
    // overflow it is refused.
    static constexpr int txtInfoCapacity = 1000000;

    explicit Form1(Dialogs &dialogs, QWidget *parent = nullptr);
    ~Form1() override;

    // The load steps, in order: skin, layout, window state, session end, tray icon.
    void load();
    // Later areas add their own layout and start-up content here.
    std::vector<std::function<void(Form1 &)>> layoutSteps;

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

    Dialogs &dialogs() const { return dialogs_; }
    TrayIcon &tray() { return tray_; }
    QWidget *page(int index) const;

    int pOldWindowState = 0;
    // Time of the last upload or information refresh; every page change clears it.
    QString LastRequestTime;

    QLabel *Picture6;
    QFrame *sidePanel;
    QTabWidget *SSTab1;
    QTextEdit *txtInfo;
    QMenu *mnuRight;
    QAction *mnuShow;
    QAction *mnuExit;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void unloadMainWindow();

    Dialogs &dialogs_;
    TrayIcon tray_;
    CommandServer *commands_ = nullptr;
    bool hideToTray_;
};

// Closes every window of the application, then ends the event loop. A window
// that refuses to close ends the program at once.
void UnloadAllForms();

} // namespace radirivo
