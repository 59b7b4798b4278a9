// The splash window's version check. Timer slots are called directly; the service
// is the real one, or a page server for replies it never gives.
#include "accounts/LoginState.h"
#include "accounts/ScramblePassword.h"
#include "accounts/Settings.h"
#include "platform/ExchangeChannel.h"
#include "startup/frmSplash.h"
#include "support/LoopbackServers.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

// The question text the splash must show when the service announces a version other than the
// installed one. Tests compare it character for character with what the scripted dialogs recorded.
const QString kUpdateQuestion = QStringLiteral("当前程序有新版本发布，要升级吗？");

// Every test starts from a fresh program state and a temporary home whose config.ini records
// installed version 1.0.0. The splash's hand-off callbacks only count their calls, so a test can
// tell whether start-up continued or ended.
class Splash : public ::testing::Test {
protected:
    void SetUp() override {
        // Resets the shared program state so settings loaded by an earlier test cannot satisfy
        // this test's expectations.
        programState() = ProgramState();
        // Points the settings code at the temporary home before the file is written and before the
        // splash reads it.
        ConfigFilePath = home.file(QStringLiteral("config.ini"));
        home.write(QStringLiteral("config.ini"), "[version]\r\nver=1.0.0\r\n");
        // With the scripted dialogs, any question the splash asks is recorded and answered from
        // the script instead of waiting for a user.
        splash = std::make_unique<frmSplash>(dialogs);
        splash->openNext = [this] { ++nextOpened; };
        splash->endProgram = [this] { ++programEnded; };
    }
    void TearDown() override {
        // Destroys the splash, and its timers and channel, before the environment variable is
        // cleared. RepliesThatAreNotAnAnnouncement calls SetUp and TearDown once per case, and
        // this reset also discards the previous case's splash.
        splash.reset();
        qunsetenv("RADIRIVO_SERVER");
    }

    // Opens the splash against base and waits until the version page has arrived.
    void openAgainst(const QString &base) {
        // open reads the service address from this variable. The next check confirms that the
        // address reached ServerBaseUrl.
        qputenv("RADIRIVO_SERVER", base.toUtf8());
        splash->open();
        EXPECT_EQ(programState().ServerBaseUrl, base);
        // open starts the reply timer at 2.5 s. The tests call its slot directly instead of
        // waiting for it.
        EXPECT_TRUE(splash->Timer1->isActive());
        EXPECT_EQ(splash->Timer1->interval(), 2500);
        // Waits until the channel holds a reply, so a directly called Timer1_Timer reads the page
        // rather than an empty channel. If the wait times out, the ASSERT leaves only this helper,
        // and the test goes on.
        ASSERT_TRUE(waitUntil([&] { return splash->channel().readReply().has_value(); }));
    }
    void writeUpdater() {
        // Leaves a mark in the program folder when it runs.
        home.write(QStringLiteral("_Update.exe"), "#!/bin/sh\ntouch \"$(dirname \"$0\")/updater-ran\"\n");
        // Without the owner's execute bit the script could not be started.
        // AnUpdaterThatCannotStart covers the start failure by not writing the script at all.
        QFile::setPermissions(home.file(QStringLiteral("_Update.exe")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The line as written: reading it back would stop at the settings buffer's 99 bytes.
    QString ver1() const {
        // Scans the raw lines of the file. Returns "-" when no ver1 line exists, so a test can
        // tell a missing key from an empty one.
        for (const QByteArray &line : home.read(QStringLiteral("config.ini")).split('\n')) {
            // mid(5) skips the five characters of "ver1=", and trimmed drops the "\r" of the CRLF
            // line end.
            if (line.startsWith("ver1="))
                return QString::fromUtf8(line.mid(5)).trimmed();
        }
        return QStringLiteral("-");
    }

    // Holds config.ini and, when a test writes them, _Update.exe and the updater's "updater-ran"
    // mark.
    TempHome home;
    ScriptedDialogs dialogs;
    std::unique_ptr<frmSplash> splash;
    int nextOpened = 0;
    int programEnded = 0;
};

// Settings written before open must appear in the program state afterwards. The number in a key
// name picks the slot: ADnum_3 fills AdStamps[3] and ADurl_7 fills AdLinks[7], while slot 2 stays
// empty because nothing was written for it.
TEST_F(Splash, LoadsTheSettingsIntoTheProgramState) {
    WriteSetting(QStringLiteral("main"), QStringLiteral("User"), QStringLiteral("张三"));
    WriteRememberedPassword(QStringLiteral("secret7"));
    WriteSetting(QStringLiteral("version"), QStringLiteral("Nav"), QStringLiteral("n5"));
    WriteSetting(QStringLiteral("logo"), QStringLiteral("ADnum_3"), QStringLiteral("s3"));
    WriteSetting(QStringLiteral("logo"), QStringLiteral("ADurl_7"), QStringLiteral("http://x/7"));
    LocalService service;
    openAgainst(service.baseUrl());
    const ProgramState &s = programState();
    EXPECT_EQ(s.CurrentUser, QStringLiteral("张三"));
    EXPECT_EQ(s.SavedPassword, QStringLiteral("secret7"));
    EXPECT_EQ(s.LocalVersion, QStringLiteral("1.0.0"));
    EXPECT_EQ(s.NavStamp, QStringLiteral("n5"));
    EXPECT_EQ(s.AdStamps[3], QStringLiteral("s3"));
    EXPECT_EQ(s.AdStamps[2], QString());
    EXPECT_EQ(s.AdLinks[7], QStringLiteral("http://x/7"));
    // While the check is pending, the loading text is shown and the retry button stays hidden.
    EXPECT_EQ(splash->lblLoading->text(), QStringLiteral("正在加载，请稍候。。。"));
    EXPECT_FALSE(splash->cmdRetry->isVisible());
}

// When the announced version equals the installed 1.0.0, no question is asked. The reply timer
// stops and the continue timer starts at 3.5 s, and the latest stamps take LocalService's fixed
// "1" values.
TEST_F(Splash, CurrentVersionContinuesWithoutAQuestion) {
    LocalService service; // announces 1.0.0, the installed version
    openAgainst(service.baseUrl());
    splash->Timer1_Timer();
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_FALSE(splash->Timer1->isActive());
    EXPECT_TRUE(splash->Timer4->isActive());
    EXPECT_EQ(splash->Timer4->interval(), 3500);
    EXPECT_EQ(programState().LatestAdStamps[0], QStringLiteral("1"));
    EXPECT_EQ(programState().LatestAdLinks[7], QStringLiteral("https://example.org/radirivo/ad7.html"));
    EXPECT_EQ(programState().LatestNavStamp, QStringLiteral("1"));
    EXPECT_EQ(ver1(), QStringLiteral("-")) << "ver1 is written only when another version is announced";

    EXPECT_EQ(nextOpened, 0);
    // The continue slot hands off exactly once, hides the splash and stops its own timer.
    splash->Timer4_Timer();
    EXPECT_EQ(nextOpened, 1);
    EXPECT_FALSE(splash->isVisible());
    EXPECT_FALSE(splash->Timer4->isActive());
}

// A declined update continues like a current version, but it stores the announcement in ver1. That
// is 18 fields, the version and then 17 stamps, beginning "2.0;1;1;" because LocalService sets
// every stamp to "1".
TEST_F(Splash, NewVersionDeclinedContinuesAndRecordsTheAnnouncement) {
    LocalService service;
    service.announce(QStringLiteral("2.0"));
    openAgainst(service.baseUrl());
    dialogs.answer(false);
    splash->Timer1_Timer();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.last().kind, QStringLiteral("question"));
    EXPECT_EQ(dialogs.last().text, kUpdateQuestion);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("程序升级"));
    EXPECT_TRUE(ver1().startsWith(QStringLiteral("2.0;1;1;"))) << ver1().toStdString();
    EXPECT_EQ(ver1().split(QLatin1Char(';')).size(), 18);
    EXPECT_TRUE(splash->Timer4->isActive());
    EXPECT_EQ(programEnded, 0);
}

TEST_F(Splash, NewVersionAcceptedStartsTheUpdaterAndEnds) {
    LocalService service;
    service.announce(QStringLiteral("2.0"));
    writeUpdater();
    openAgainst(service.baseUrl());
    dialogs.answer(true);
    splash->Timer1_Timer();
    // The updater runs as a separate process, so the test polls for the mark it leaves instead of
    // checking at once.
    EXPECT_TRUE(waitUntil([&] { return home.exists(QStringLiteral("updater-ran")); }));
    EXPECT_EQ(programEnded, 1);
    EXPECT_FALSE(splash->Timer4->isActive());
    EXPECT_FALSE(splash->Timer1->isActive());
    EXPECT_EQ(nextOpened, 0);
    EXPECT_TRUE(ver1().startsWith(QStringLiteral("2.0;")));
}

// A failed updater start counts as a failed read. RetryCount becomes 1, the reply timer restarts
// at its 1.5 s retry interval, and the continue timer stays off.
TEST_F(Splash, AnUpdaterThatCannotStartTakesTheFailurePath) {
    LocalService service;
    service.announce(QStringLiteral("2.0"));
    openAgainst(service.baseUrl()); // no _Update.exe in the program folder
    dialogs.answer(true);
    splash->Timer1_Timer();
    EXPECT_EQ(programEnded, 0);
    EXPECT_EQ(splash->RetryCount, 1);
    EXPECT_TRUE(splash->Timer1->isActive());
    EXPECT_EQ(splash->Timer1->interval(), 1500);
    EXPECT_FALSE(splash->Timer4->isActive());
}

// Only a body with both markers, in order, around 18 fields counts as an announcement. Per the
// expectations, reversed markers still yield nav stamp "n", 17 fields take the failure path, and a
// missing end marker or status 500 continues with no stamps.
TEST_F(Splash, RepliesThatAreNotAnAnnouncement) {
    const std::string start = "版本号读取成功", end = "版本号读取结束";
    // Seventeen fields with the installed version first. Appending ";n" makes an 18th field, which
    // becomes the nav stamp.
    const std::string fields17 = "1.0.0;1;1;1;1;1;1;1;1;a;a;a;a;a;a;a;a";
    struct Case {
        const char *what;
        std::string body;
        int status;
        bool retried; // failure path, otherwise the continue timer
        QString navStamp;
    };
    const Case cases[] = {
        {"no end marker", "<body>" + start + fields17 + ";n</body>", 200, false, QString()},
        {"markers reversed", "<body>" + end + fields17 + ";n" + start + "</body>", 200, false,
         QStringLiteral("n")},
        {"17 fields", "<body>" + start + fields17 + end + "</body>", 200, true, QString()},
        {"an error page", "<body>" + start + fields17 + ";n" + end + "</body>", 500, false, QString()},
    };
    ScriptedPageServer pages;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture already ran SetUp once before the body. Calling it here replaces that
        // splash, so each case starts with fresh state and a new splash.
        SetUp();
        // The splash requests this path, and the page server answers with the case's body and
        // status.
        pages.setPage("/info_Sugar/f_GetVersion.asp", c.body, c.status);
        openAgainst(pages.baseUrl());
        splash->Timer1_Timer();
        EXPECT_TRUE(dialogs.boxes.isEmpty());
        EXPECT_EQ(splash->RetryCount, c.retried ? 1 : 0);
        EXPECT_EQ(splash->Timer1->isActive(), c.retried);
        EXPECT_EQ(splash->Timer4->isActive(), !c.retried);
        EXPECT_EQ(programState().LatestNavStamp, c.navStamp);
        TearDown();
    }
}

TEST_F(Splash, AServiceThatNeverAnswersRetriesThenContinues) {
    ScriptedPageServer pages;
    // The page takes 1.5 s to arrive, while the slot is called immediately, so every read finds
    // nothing.
    pages.setPage("/info_Sugar/f_GetVersion.asp", "<body>late</body>", 200, "text/html", 1500);
    qputenv("RADIRIVO_SERVER", pages.baseUrl().toUtf8());
    splash->open();
    // Reads at 2.5 s, 4.0 s and 5.5 s all find no page.
    for (int read = 1; read <= 3; ++read) {
        splash->Timer1_Timer();
        EXPECT_EQ(splash->RetryCount, read);
        EXPECT_TRUE(splash->Timer1->isActive());
        EXPECT_EQ(splash->Timer1->interval(), 1500);
        // Each direct call counts one failed read and restarts the reply timer at 1.5 s. The
        // continue timer starts only from the third failure on.
        EXPECT_EQ(splash->Timer4->isActive(), read >= 3) << "read " << read;
    }
    // Closing stops both timers, so neither slot can run after the test.
    splash->close();
    EXPECT_FALSE(splash->Timer1->isActive());
    EXPECT_FALSE(splash->Timer4->isActive());
}

TEST_F(Splash, AnUnreachableServiceContinuesAfterTheFirstRead) {
    // Nothing listens on this port, so the request fails quickly, and openAgainst still sees a
    // reply. That reply leads straight to the continue timer without counting a retry.
    openAgainst(QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    splash->Timer1_Timer();
    EXPECT_EQ(splash->RetryCount, 0);
    EXPECT_TRUE(splash->Timer4->isActive());
}

} // namespace
