// The start-up's version reply as anything on the service's address may send it,
// read by the version check itself: the announcement's stamps and links reach the
// program state exactly as sent, and only a different version asks to update.
#include "FuzzDialogs.h"
#include "FuzzQt.h"
#include "FuzzTarget.h"

#include "accounts/ProgramState.h"
#include "accounts/Settings.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/ExchangeChannel.h"
#include "platform/GbkText.h"
#include "platform/Text.h"
#include "startup/VersionCheck.h"

#include <QTimer>

using namespace radirivo;

namespace {

// A channel whose page is the fuzzer's reply.
class ReplyChannel : public ExchangeChannel {
public:
    void navigate(const QUrl &) override { ++requests; }
    std::optional<QString> readReply() const override { return page; }
    std::optional<QString> page;
    int requests = 0;
};

} // namespace

RADIRIVO_FUZZ_TARGET("version_reply") {
    fuzz::ensureQtApplication();
    fuzz::Input in(data, size);
    const unsigned flags = in.byte();
    const QString reply = QString::fromUtf8(fuzz::bytes(in.rest()));

    static ReplyChannel *channel = new ReplyChannel; // one network manager for the whole run
    channel->page = reply;
    channel->requests = 0;
    ConfigFilePath = fuzz::scratchFolder() + QStringLiteral("/config.ini");
    QString error;
    RADIRIVO_FUZZ_CHECK(writeFileAtomically(ConfigFilePath, "[version]\r\nver=1.0.0\r\n", &error));
    ProgramState &state = programState();
    state = ProgramState();
    state.LocalVersion = QStringLiteral("1.0.0");
    state.LatestNavStamp = QStringLiteral("<untouched>");

    QTimer timer1, timer4;
    fuzz::QuietDialogs dialogs;
    dialogs.accept = flags & 1;
    FixedClock clock(QDateTime(QDate(2024, 3, 5), QTime(8, 0)));
    VersionCheck check(*channel, timer1, timer4, dialogs, clock);
    int continued = 0;
    check.openNext = [&] { ++continued; };
    check.closeWindow = [&] { check.stop(); };
    check.startUpdater = [](const QString &) { return false; };
    check.start();
    check.replyTimerFired();

    // The reply as the check should have read it.
    const QString start = QStringLiteral("版本号读取成功"), end = QStringLiteral("版本号读取结束");
    const QString trimmed = TrimSpaces(reply);
    const bool framed = trimmed.contains(start) && trimmed.contains(end);
    QStringList fields;
    if (framed) {
        QString payload = trimmed;
        payload.remove(start).remove(end);
        fields = TrimSpaces(payload).split(QLatin1Char(';'));
    }
    if (framed && fields.size() >= VersionCheck::versionFields) {
        for (int n = 0; n < 8; ++n) {
            RADIRIVO_FUZZ_CHECK(state.LatestAdStamps[n] == fields[1 + n]);
            RADIRIVO_FUZZ_CHECK(state.LatestAdLinks[n] == fields[9 + n]);
        }
        RADIRIVO_FUZZ_CHECK(state.LatestNavStamp == fields[17]);
        RADIRIVO_FUZZ_CHECK(dialogs.questions == (fields[0] == state.LocalVersion ? 0 : 1));
    } else {
        RADIRIVO_FUZZ_CHECK(state.LatestNavStamp == QLatin1String("<untouched>"));
        RADIRIVO_FUZZ_CHECK(dialogs.questions == 0);
    }
    check.stop();
}
