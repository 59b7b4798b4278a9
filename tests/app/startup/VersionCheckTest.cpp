// The version check on a scripted clock and channel: the service's replies and
// their delays are chosen per request, the clock jumps from one due event to the
// next, and the timers' slots are called when their deadline comes.
#include "startup/VersionCheck.h"
#include "accounts/LoginState.h"
#include "accounts/Settings.h"
#include "platform/Clock.h"
#include "support/ScriptedChannel.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace radirivo::test {
namespace {

// Every time in the cases is given in milliseconds after this opening moment.
const QDateTime opened(QDate(2024, 3, 5), QTime(8, 0));

// What the service sends for one request: a body after a delay, or nothing ever.
struct Reply {
    // An empty body means the service never answers that request.
    std::optional<QString> body;
    int delayMs = 100;
};

// Wraps the version and fields-1 stamps, s1 onward, in the two markers. The default
// announcement("2.0") gives "2.0;s1;…;s17", the value checked in ver1 at the end.
QString announcement(const QString &version, int fields = 18) {
    QStringList values{version};
    for (int i = 1; i < fields; ++i)
        values << QStringLiteral("s%1").arg(i);
    return QStringLiteral("版本号读取成功") + values.join(QLatin1Char(';')) +
           QStringLiteral("版本号读取结束");
}

// Every request gets the same reply, or the first `failing` get none and the rest `then`.
std::function<Reply(int)> always(Reply r) {
    return [r](int) { return r; };
}
// Requests are numbered from 0, so silentFor(3, x) leaves requests 0, 1 and 2 unanswered and
// answers every later one with x.
std::function<Reply(int)> silentFor(int failing, Reply then) {
    return [failing, then](int request) { return request < failing ? Reply{} : then; };
}
const Reply current{announcement(QStringLiteral("1.0.0"))};
const Reply newer{announcement(QStringLiteral("2.0"))};
const Reply never{};

// Connects a VersionCheck to a scripted channel, dialogs and clock. runUntil moves the fixed clock
// from one due event to the next and calls the check's slots itself at their deadlines. It also
// records when the check continued, ended or counted a failed read.
class Harness {
public:
    Harness(std::function<Reply(int)> service, bool answerOk, int thinkMs, bool updaterStarts)
        : clock(opened), check(channel, timer1, timer4, dialogs, clock) {
        channel.onNavigate = [this, service](const QUrl &) {
            // Subtracting one makes the request index 0-based.
            const Reply r = service(int(channel.requests.size()) - 1);
            // A new request discards any reply still in flight. With a 3000 ms delay, a reply due
            // at 3000 is dropped by the re-request at 2500, so "always slower than the retry"
            // never gets an answer.
            arrival.reset();
            if (r.body)
                arrival = std::pair{clock.now().addMSecs(r.delayMs), *r.body};
        };
        // Whenever the check lets events run, a reply that has fallen due is delivered.
        check.letEventsRun = [this] { deliverArrived(); };
        check.closeWindow = [this] {
            ++closed;
            // Stopping the check here reproduces the window's close, so the timers end.
            check.stop(); // what the window's close does
        };
        check.openNext = [this] { continuedAt.append(elapsed()); };
        check.startUpdater = [this, updaterStarts](const QString &program) {
            EXPECT_TRUE(program.endsWith(QStringLiteral("/_Update.exe")));
            return updaterStarts;
        };
        check.endProgram = [this] { endedAt.append(elapsed()); };
        // The user reads the question for thinkMs while the event loop runs on.
        dialogs.whileShown = [this, answerOk, thinkMs](const ScriptedDialogs::Box &) {
            dialogs.answers.push_back(answerOk);
            runUntil(elapsed() + thinkMs);
        };
    }

    int elapsed() const { return int(opened.msecsTo(clock.now())); }

    // Runs the events due up to ms after opening, in the order they fall due.
    void runUntil(int ms) {
        const QDateTime limit = opened.addMSecs(ms);
        for (;;) {
            // Invariant: timer1 is active exactly when the check has a reply deadline.
            EXPECT_EQ(timer1.isActive(), check.replyDeadline().has_value());
            std::optional<QDateTime> next;
            auto consider = [&](const std::optional<QDateTime> &t) {
                if (t && (!next || *t < *next))
                    next = t;
            };
            if (timer1.isActive())
                consider(check.replyDeadline());
            if (timer4.isActive())
                consider(check.continueDeadline());
            if (arrival)
                consider(arrival->first);
            if (closeAt)
                consider(opened.addMSecs(*closeAt));
            // Stops once nothing is due at or before limit, leaving later events for a later call.
            if (!next || *next > limit)
                break;
            clock.set(*next);
            deliverArrived();
            if (closeAt && opened.addMSecs(*closeAt) <= clock.now()) {
                closeAt.reset();
                check.stop();
            } else if (timer4.isActive() && *check.continueDeadline() <= clock.now()) {
                check.continueTimerFired();
            } else if (timer1.isActive() && *check.replyDeadline() <= clock.now()) {
                const int before = check.retryCount();
                check.replyTimerFired();
                // A read counts as failed only when the retry count rose.
                if (check.retryCount() > before)
                    failedAt.append(elapsed());
            }
        }
        // The clock never moves back. A nested call made while a question was shown may already
        // have carried it past limit.
        if (clock.now() < limit)
            clock.set(limit);
    }

    void deliverArrived() {
        if (arrival && arrival->first <= clock.now()) {
            channel.deliver(arrival->second);
            arrival.reset();
        }
    }

    FixedClock clock;
    ScriptedChannel channel;
    QTimer timer1, timer4;
    ScriptedDialogs dialogs;
    radirivo::VersionCheck check;
    // When the pending reply falls due, and its body. At most one reply is in flight.
    std::optional<std::pair<QDateTime, QString>> arrival;
    // If set, runUntil stops the check at this many milliseconds, as a window close would.
    std::optional<int> closeAt;
    QList<int> continuedAt, endedAt, failedAt;
    int closed = 0;
};

// Every case and test starts with config.ini recording installed version 1.0.0.
class VersionCheck : public ::testing::Test {
protected:
    void SetUp() override {
        programState() = ProgramState();
        ConfigFilePath = home.file(QStringLiteral("config.ini"));
        home.write(QStringLiteral("config.ini"), "[version]\r\nver=1.0.0\r\n");
    }
    void TearDown() override {
        programState() = ProgramState();
        ConfigFilePath.clear();
    }
    TempHome home;
};

// However the service answers, the start-up continues exactly once, at the
// latest 3.5 s after the third failed read (or, when that falls while the update
// question is up, as soon as it is declined), and then nothing runs any more.
TEST_F(VersionCheck, ContinuesExactlyOnceAtTheLatestDeadline) {
    // Each case gives the service's script, the user's answer, how long the question stays up and
    // whether the updater starts, plus the expected continue or end time, question count and
    // failure times.
    struct Case {
        const char *what;
        std::function<Reply(int)> service;
        bool answerOk = false;
        int thinkMs = 0;
        bool updaterStarts = true;
        std::optional<int> closeAt;
        // expected
        std::optional<int> continuedAt;
        std::optional<int> endedAt;
        int questions = 0;
        QList<int> failedAt;
    };
    // With no reply, the first read fails at 2500 ms, and each retry follows 1500 ms later.
    const QList<int> threeFailures{2500, 4000, 5500};
    const Case cases[] = {
        {"current version", always(current), false, 0, true, {}, 6000, {}, 0, {}},
        {"no markers (an error page)", always({QString()}), false, 0, true, {}, 6000, {}, 0, {}},
        {"never answers", always(never), false, 0, true, {}, 9000, {}, 0, {2500, 4000, 5500, 7000, 8500}},
        {"always slower than the retry",
         always({current.body, 3000}),
         false,
         0,
         true,
         {},
         9000,
         {},
         0,
         {2500, 4000, 5500, 7000, 8500}},
        {"17 fields every time",
         always({announcement(QStringLiteral("1.0.0"), 17)}),
         false,
         0,
         true,
         {},
         9000,
         {},
         0,
         {2500, 4000, 5500, 7000, 8500}},
        {"two failures, then current", silentFor(2, current), false, 0, true, {}, 9000, {}, 0, {2500, 4000}},
        {"three failures, then current: the first deadline holds",
         silentFor(3, current),
         false,
         0,
         true,
         {},
         9000,
         {},
         0,
         threeFailures},
        {"new version declined", always(newer), false, 1000, true, {}, 7000, {}, 1, {}},
        {"new version accepted", always(newer), true, 1000, true, {}, {}, 3500, 1, {}},
        {"declined before the deadline of earlier failures",
         silentFor(3, newer),
         false,
         1000,
         true,
         {},
         9000,
         {},
         1,
         threeFailures},
        {"declined after that deadline passed during the question",
         silentFor(3, newer),
         false,
         5000,
         true,
         {},
         12000,
         {},
         1,
         threeFailures},
        {"accepted after that deadline passed during the question",
         silentFor(3, newer),
         true,
         5000,
         true,
         {},
         {},
         12000,
         1,
         threeFailures},
        {"an updater that cannot start is a failed read",
         always(newer),
         true,
         0,
         false,
         {},
         9000,
         {},
         5,
         {2500, 4000, 5500, 7000, 8500}},
        {"closed while waiting", always(never), false, 0, true, 3000, {}, {}, 0, {2500}},
    };
    // Runs each case from a fresh state and a new harness. Examples: "current version" reads at
    // 2500 and continues at 6000 (2500 + 3500). "never answers" fails at 5500 and continues at
    // 9000. "new version declined" asks at 2500, is answered at 3500 and continues at 7000.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture ran SetUp only before the body, so each case rewrites the config and resets
        // the state here.
        SetUp();
        Harness h(c.service, c.answerOk, c.thinkMs, c.updaterStarts);
        h.closeAt = c.closeAt;
        h.check.loadSettings();
        h.check.start();
        h.runUntil(30000);

        EXPECT_EQ(h.continuedAt, c.continuedAt ? QList<int>{*c.continuedAt} : QList<int>{});
        EXPECT_EQ(h.endedAt, c.endedAt ? QList<int>{*c.endedAt} : QList<int>{});
        EXPECT_EQ(h.dialogs.boxes.size(), c.questions);
        EXPECT_EQ(h.failedAt, c.failedAt);
        // Whatever the outcome, the check is finished with both timers stopped. The window is
        // closed once, except when the case closed it itself.
        EXPECT_TRUE(h.check.finished());
        EXPECT_FALSE(h.timer1.isActive());
        EXPECT_FALSE(h.timer4.isActive());
        EXPECT_EQ(h.closed, c.closeAt ? 0 : 1);

        // Nothing more happens, however long the program runs.
        const qsizetype requests = h.channel.requests.size();
        // Another 90 s must bring no new request and no second continue or end.
        h.runUntil(120000);
        EXPECT_EQ(h.channel.requests.size(), requests);
        EXPECT_LE(h.continuedAt.size() + h.endedAt.size(), 1);
        TearDown();
    }
}

TEST_F(VersionCheck, RepliesFillTheLatestStampsAndADeclinedUpdateRecordsThePayload) {
    // The user declines with no delay, so the question is answered at 2500 ms.
    Harness h(always(newer), false, 0, true);
    h.check.loadSettings();
    EXPECT_EQ(programState().LocalVersion, QStringLiteral("1.0.0"));
    h.check.start();
    ASSERT_EQ(h.channel.requests.size(), 1);
    EXPECT_TRUE(h.channel.requests[0].toString().endsWith(QStringLiteral("/info_Sugar/f_GetVersion.asp")));
    EXPECT_EQ(h.timer1.interval(), 2500);
    h.runUntil(2500);
    ASSERT_EQ(h.dialogs.boxes.size(), 1);
    EXPECT_EQ(h.dialogs.last().text, QStringLiteral("当前程序有新版本发布，要升级吗？"));
    EXPECT_EQ(h.dialogs.last().title, QStringLiteral("程序升级"));
    // The expectations fix the mapping: field s1 lands in ad stamp 0, s16 in ad link 7 and s17 in
    // the nav stamp.
    EXPECT_EQ(programState().LatestAdStamps[0], QStringLiteral("s1"));
    EXPECT_EQ(programState().LatestAdLinks[7], QStringLiteral("s16"));
    EXPECT_EQ(programState().LatestNavStamp, QStringLiteral("s17"));
    // The declined announcement is stored whole, version first, so it can be read back later.
    EXPECT_EQ(ReadSetting(QStringLiteral("version"), QStringLiteral("ver1"), {}),
              QStringLiteral("2.0;s1;s2;s3;s4;s5;s6;s7;s8;s9;s10;s11;s12;s13;s14;s15;s16;s17"));
    EXPECT_EQ(h.timer4.interval(), 3500);
}

} // namespace
} // namespace radirivo::test
