// The real program, started as a user would start it, twice.
#include "platform/CommandChannel.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Starts the built program as separate processes on the offscreen platform. Its home, runtime
// directory and dialog log point at temporary paths, and its server address is local port 9.
class SingleInstance : public ::testing::Test {
protected:
    radirivo::test::TempHome home;
    QTemporaryDir runtime;
    QString dialogLog = home.file("dialogs.log");
    std::vector<std::unique_ptr<QProcess>> processes;

    void SetUp() override {
        // Readings files holding only the header row are written before any copy starts.
        home.write("BeforEate.txt", radirivo::test::gbk("时间;检测值"));
        home.write("AfterEate.txt", radirivo::test::gbk("时间;检测值"));
    }
    void TearDown() override {
        // Every started copy is killed and waited for, whether or not the test left it running.
        for (auto &p : processes) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    QProcess *start() {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RADIRIVO_HOME", home.path());
        env.insert("RADIRIVO_RUNTIME_DIR", runtime.path());
        env.insert("RADIRIVO_DIALOG_LOG", dialogLog);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("RADIRIVO_SERVER", "http://127.0.0.1:9");
        p->setProcessEnvironment(env);
        // Child stderr is forwarded to the test output.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(RADIRIVO_EXE, {});
        EXPECT_TRUE(p->waitForStarted(10000));
        processes.push_back(std::move(p));
        return processes.back().get();
    }

    // The command channel's socket lives in this test's runtime directory, so only copies started
    // by the same test share it.
    QString socketPath() const { return runtime.path() + "/radirivo-FormDDE"; }

    // Waits until the running copy answers on its command channel.
    bool waitForChannel() {
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            // Only a result of true counts as an answer. Tries are 100 ms apart, each with a 500
            // ms timeout, for up to a minute.
            if (radirivo::sendCommand(socketPath(), "ping", 500) == std::optional<bool>(true))
                return true;
            QThread::msleep(100);
        }
        return false;
    }
};

TEST_F(SingleInstance, SecondStartShowsTheNoticeAndEndsLeavingTheFirstRunning) {
    QProcess *first = start();
    ASSERT_TRUE(waitForChannel());

    QProcess *second = start();
    // The second copy must find the first, show the notice and end on its own with exit code 0.
    ASSERT_TRUE(second->waitForFinished(60000));
    EXPECT_EQ(second->exitCode(), 0);

    QFile log(dialogLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString boxes = QString::fromUtf8(log.readAll());
    // kind, title, icon (2 = exclamation), text
    EXPECT_EQ(boxes, "message\t提示\t2\t当前程序已经在运行了，请看屏幕右下角\n");

    EXPECT_EQ(first->state(), QProcess::Running);
    // The first copy still accepts commands after the second has gone.
    EXPECT_EQ(radirivo::sendCommand(socketPath(), "CommandLine=abc"), std::optional<bool>(true));
}

TEST_F(SingleInstance, TwoStartsAtTheSameMomentLeaveExactlyOneRunning) {
    // Both copies start without waiting for each other, so they race for the channel.
    QProcess *a = start();
    QProcess *b = start();
    ASSERT_TRUE(waitForChannel());
    // The loser ends by itself; the winner keeps running.
    QDeadlineTimer deadline(60000);
    // QProcess notices an exit only while it waits.
    while (a->state() == QProcess::Running && b->state() == QProcess::Running && !deadline.hasExpired()) {
        a->waitForFinished(50);
        b->waitForFinished(50);
    }
    a->waitForFinished(500);
    b->waitForFinished(500);
    // Each boolean adds as 0 or 1, which counts the copies still running.
    const int running = (a->state() == QProcess::Running) + (b->state() == QProcess::Running);
    EXPECT_EQ(running, 1);
}

} // namespace
