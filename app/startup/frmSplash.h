#pragma once

#include "platform/Dialogs.h"

#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QMovie;
class QPushButton;

namespace radirivo {

class ExchangeChannel;

// The first window of the start-up: loads the settings, asks the service for the
// current version, offers an update, then hands over to the next window.
class frmSplash : public QWidget {
    Q_OBJECT
public:
    static constexpr int replyMs = 2500;
    static constexpr int retryMs = 1500;
    static constexpr int continueMs = 3500;

    explicit frmSplash(Dialogs &dialogs, QWidget *parent = nullptr);
    ~frmSplash() override;

    // The opening steps: base address, settings, version request, decoration.
    void open();

    // What follows the splash: the next window of the start-up.
    std::function<void()> openNext;
    // Starts the updater; false when it cannot be started.
    std::function<bool(const QString &program)> startUpdater;
    // Ends the program after an accepted update.
    std::function<void()> endProgram;

    QTimer *Timer1;
    QTimer *Timer4;
    QLabel *Gif89a1;
    QLabel *lblLoading;
    QPushButton *cmdRetry; // never shown; continues the start-up
    int RetryCount = 0;

    ExchangeChannel &channel() { return *channel_; }
    // The text of the last reply read.
    QString replyHolder;

public slots:
    void Timer1_Timer();
    void Timer4_Timer();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void sendVersionRequest();
    void failurePath();
    void continueStartup();

    Dialogs &dialogs_;
    ExchangeChannel *channel_;
    QMovie *movie_ = nullptr;
};

} // namespace radirivo
