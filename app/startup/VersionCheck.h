#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

class QTimer;

namespace radirivo {

class Clock;
class Dialogs;
class ExchangeChannel;

// The start-up's version check, apart from the splash window that shows it.
// It loads the settings, asks the service for the announced version, offers the
// update, and then continues the start-up exactly once: after a reply, or at the
// latest continueMs after the third failed read, whatever the service sends
// meanwhile. The deadline is a time on the clock; the window's timers are only
// its alarms. Once the start-up has continued, the updater has started or the
// window has closed, the check is over and arms nothing again.
class VersionCheck {
public:
    static constexpr int replyMs = 2500;
    static constexpr int retryMs = 1500;
    static constexpr int continueMs = 3500;
    // Version, eight picture stamps, eight links, the navigation stamp.
    static constexpr int versionFields = 18;

    // replyTimer and continueTimer are the splash window's Timer1 and Timer4.
    VersionCheck(ExchangeChannel &channel, QTimer &replyTimer, QTimer &continueTimer, Dialogs &dialogs,
                 const Clock &clock);

    // What the check needs of the window and of the program.
    std::function<void()> closeWindow;
    std::function<void()> openNext;
    std::function<bool(const QString &program)> startUpdater;
    std::function<void()> endProgram;
    // One turn of the event loop at the points where the start-up yields.
    std::function<void()> letEventsRun;

    // The base address and the settings into the program state.
    void loadSettings();
    // The first request, read after replyMs.
    void start();
    // Timer1: read and interpret the reply.
    void replyTimerFired();
    // Timer4, and the hidden retry button: continue the start-up.
    void continueTimerFired();
    // The window has closed: nothing more happens.
    void stop();

    int retryCount() const { return retryCount_; }
    bool finished() const { return finished_; }
    // The text of the last reply read (the window's text holder).
    const QString &replyText() const { return replyHolder_; }
    // When the pending read happens and when the start-up continues at the latest.
    std::optional<QDateTime> replyDeadline() const { return replyDue_; }
    std::optional<QDateTime> continueDeadline() const { return continueDue_; }

private:
    void sendRequest(int readAfterMs);
    void interpret(const QStringList &fields);
    void failurePath();
    // Continues at the deadline already set, or sets it continueMs from now.
    void armContinue();
    void continueStartup();
    void yield(int times);

    ExchangeChannel &channel_;
    QTimer &replyTimer_;
    QTimer &continueTimer_;
    Dialogs &dialogs_;
    const Clock &clock_;

    int retryCount_ = 0; // the window's RetryCount
    QString replyHolder_;
    std::optional<QDateTime> replyDue_;
    std::optional<QDateTime> continueDue_;
    bool asking_ = false;  // the update question is up
    bool overdue_ = false; // the continue alarm rang while it was
    bool finished_ = false;
};

} // namespace radirivo
