/*
 * Runs the start-up version check over two single-shot alarms: start sends the request, and
 * replyTimerFired reads the framed reply and either interprets it, retries through failurePath or
 * arms the continue deadline. Every path ends in continueStartup or, after an accepted update, in
 * ending the program, and finished_ then turns every entry point into a no-op. asking_ and
 * overdue_ cover timers that fire, and yields that let events run, while the update question is
 * open.
 */
#include "startup/VersionCheck.h"

#include "accounts/ProgramState.h"
#include "accounts/ScramblePassword.h"
#include "accounts/ServerConnection.h"
#include "accounts/ServerExchange.h"
#include "accounts/Settings.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/ExchangeChannel.h"
#include "platform/ProgramFolder.h"

#include <QTimer>

namespace radirivo {

namespace {

const QString versionStart = QStringLiteral("版本号读取成功");
const QString versionEnd = QStringLiteral("版本号读取结束");

} // namespace

VersionCheck::VersionCheck(ExchangeChannel &channel, QTimer &replyTimer, QTimer &continueTimer,
                           Dialogs &dialogs, const Clock &clock)
    : channel_(channel), replyTimer_(replyTimer), continueTimer_(continueTimer), dialogs_(dialogs),
      clock_(clock) {
    replyTimer_.setSingleShot(true);
    replyTimer_.setInterval(replyMs);
    continueTimer_.setSingleShot(true);
    continueTimer_.setInterval(continueMs);
}

void VersionCheck::loadSettings() {
    ProgramState &state = programState();
    state.ServerBaseUrl = SetUpServerConnection(dialogs_);
    state.CurrentUser = ReadSetting(QStringLiteral("MAIN"), QStringLiteral("User"), {});
    state.SavedPassword = ReadRememberedPassword();
    state.LocalVersion = ReadSetting(QStringLiteral("version"), QStringLiteral("ver"), {});
    state.NavStamp = ReadSetting(QStringLiteral("version"), QStringLiteral("Nav"), {});
    for (int n = 0; n < 8; ++n) {
        state.AdStamps[n] = ReadSetting(QStringLiteral("logo"), QStringLiteral("ADnum_%1").arg(n), {});
        state.AdLinks[n] = ReadSetting(QStringLiteral("logo"), QStringLiteral("ADurl_%1").arg(n), {});
    }
}

void VersionCheck::start() {
    if (finished_)
        return;
    yield(1);
    sendRequest(replyMs);
}

void VersionCheck::yield(int times) {
    for (int i = 0; i < times && letEventsRun; ++i)
        letEventsRun();
}

void VersionCheck::sendRequest(int readAfterMs) {
    replyDue_ = clock_.now().addMSecs(readAfterMs);
    StartDelayedRead(
        channel_, replyTimer_,
        BuildRequestUrl(programState().ServerBaseUrl, QStringLiteral("/info_Sugar/f_GetVersion.asp")),
        readAfterMs);
    yield(2);
}

void VersionCheck::replyTimerFired() {
    // Cleared before the checks, so a reply alarm that rings during the question or after the end
    // is simply dropped.
    replyTimer_.stop();
    replyDue_.reset();
    if (finished_ || asking_)
        return;
    const auto reply = ReadReplyText(channel_);
    if (!reply) {
        failurePath();
        return;
    }
    replyHolder_ = *reply;
    const auto fields = FramedFields(replyHolder_, versionStart, versionEnd, QStringLiteral(";"));
    if (!fields) {
        // No announcement: carry on as with a current version.
        armContinue();
        return;
    }
    // Fewer than versionFields counts as a failed read; extra fields are accepted and ignored.
    if (fields->size() < versionFields) {
        failurePath();
        return;
    }
    interpret(*fields);
}

void VersionCheck::interpret(const QStringList &fields) {
    ProgramState &state = programState();
    for (int n = 0; n < 8; ++n) {
        // Field 0 is the version, 1 to 8 the picture stamps, 9 to 16 the links and 17 the
        // navigation stamp.
        state.LatestAdStamps[n] = fields.at(1 + n);
        state.LatestAdLinks[n] = fields.at(9 + n);
    }
    state.LatestNavStamp = fields.at(17);
    if (fields.at(0) == state.LocalVersion) {
        armContinue();
        return;
    }

    asking_ = true;
    // "A new version of the program has been released; upgrade?" / "Program upgrade"
    const bool upgrade =
        dialogs_.question(QStringLiteral("当前程序有新版本发布，要升级吗？"), QStringLiteral("程序升级"));
    asking_ = false;
    // Stored whatever the answer, joined back with semicolons.
    WriteSetting(QStringLiteral("version"), QStringLiteral("ver1"), fields.join(QLatin1Char(';')));
    yield(1);
    // The yield can let the window close, and its stop sets finished_.
    if (finished_)
        return;
    if (!upgrade) {
        armContinue();
        return;
    }
    if (!startUpdater || !startUpdater(programFile(QStringLiteral("_Update.exe")))) {
        failurePath();
        return;
    }
    stop();
    if (closeWindow)
        closeWindow();
    if (endProgram)
        endProgram();
}

void VersionCheck::failurePath() {
    // A deadline that passed while the update question was up is kept at once.
    if (retryCount_ > 1 || overdue_)
        armContinue();
    if (finished_)
        return;
    ++retryCount_;
    sendRequest(retryMs);
}

void VersionCheck::armContinue() {
    if (finished_)
        return;
    const QDateTime now = clock_.now();
    // Set once: with failure 3 at t=0 the deadline is t=3500 ms, and a fourth failure at t=1500
    // leaves it there.
    if (!continueDue_)
        continueDue_ = now.addMSecs(continueMs);
    if (overdue_ || now >= *continueDue_) {
        continueStartup();
        return;
    }
    // A later reply or failure never moves the deadline: the running alarm stays.
    if (!continueTimer_.isActive())
        continueTimer_.start(int(now.msecsTo(*continueDue_)));
}

void VersionCheck::continueTimerFired() {
    continueTimer_.stop();
    if (finished_)
        return;
    if (asking_) {
        // Opening the next window now would put it behind the question, and an
        // accepted update would then end the program under it.
        overdue_ = true;
        return;
    }
    continueStartup();
}

void VersionCheck::continueStartup() {
    if (finished_)
        return;
    // Stopped before closing, so the closeEvent that closeWindow triggers, and any timer during
    // the yield, find the check finished.
    stop();
    if (closeWindow)
        closeWindow();
    yield(1);
    if (openNext)
        openNext();
}

void VersionCheck::stop() {
    finished_ = true;
    replyTimer_.stop();
    continueTimer_.stop();
    // continueDue_ is kept, so continueDeadline still reports the deadline that applied.
    replyDue_.reset();
}

} // namespace radirivo
