// The upload of both series from the main window's two buttons to the reference
// service: the one-minute limit, the account, the request and what the user is
// told, and what the service keeps.
#include "readings/ReadingUpload.h"
#include "accounts/LoginFlow.h"
#include "accounts/ServerExchange.h"
#include "accounts/frmUserManager.h"
#include "platform/ExchangeChannel.h"
#include "readings/ReadingPages.h"
#include "startup/Form1.h"
#include "support/LoopbackServers.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"

#include "Service.h"
#include "Store.h"
#include <QApplication>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

// Header line that starts every series text; each reading follows it as "||date;value", and a file
// holding only this line is still a valid series.
const QString H = QStringLiteral("时间;检测值");
// The four texts below are the exact messages the tests expect: the one-minute refusal, the
// request to register first, the success note and the try-again-later note.
const QString kTooOften = QStringLiteral("操作过于频繁,请1分钟以后再上传");
const QString kRegisterFirst = QStringLiteral("请先注册一个用户名，否则程序无法识别您的数据");
const QString kUploaded = QStringLiteral("同步成功！");
const QString kTryLater = QStringLiteral("发生错误，请稍后重试");

// Builds n daily readings from 2020-01-01, with values cycling from base up to base+2.9 every 30
// days; for example series(2, 5.6) gives the header, then ||2020-01-01;5.6||2020-01-02;5.7.
QString series(int n, double base) {
    QString text = H;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("||%1;%2")
                    .arg(QDate(2020, 1, 1).addDays(i).toString("yyyy-MM-dd"))
                    .arg(base + (i % 30) / 10.0);
    return text;
}

class Upload : public ::testing::Test {
protected:
    // Each test starts from a reset program state and an empty cookie jar, with the program
    // pointed at the local service; both series files are written before load(), so they are in
    // place when the window and its reading pages load.
    void SetUp() override {
        programState() = ProgramState();
        programState().ServerBaseUrl = service.baseUrl();
        ExchangeChannel::clearCookies();
        put(SeriesKind::Fasting, series(2, 5.6));
        put(SeriesKind::PostMeal, series(3, 7.2));
        form = std::make_unique<Form1>(dialogs, clock);
        form->layoutSteps.push_back(installReadingPages);
        form->load();
        pages = form->findChild<ReadingPages *>();
        ASSERT_NE(pages, nullptr);
    }
    void TearDown() override {
        // The window goes first, then the state and cookies are reset, so no session from one test
        // reaches the next.
        form.reset();
        programState() = ProgramState();
        ExchangeChannel::clearCookies();
    }

    // Series files are written GBK-encoded into the temporary home.
    void put(SeriesKind kind, const QString &text) { home.write(seriesFileName(kind), gbk(text)); }
    void at(int hour, int minute, int second) { at(QTime(hour, minute, second)); }
    // The program's clock and the service's move together.
    void at(QTime time) {
        // Worked: from the starting 10:00:10, at(10, 1, 0) advances the service by 50 seconds and
        // then sets the program's clock to 10:01:00.
        const QDateTime next(QDate(2024, 3, 6), time);
        service.passSeconds(clock.now().secsTo(next));
        clock.set(next);
    }

    // Logs in as the login window does: the session cookie lands in the program's jar.
    void logIn(const QString &user, const QString &password) {
        // The request goes out through an ExchangeChannel and the helper waits for its reply; a
        // failed ASSERT here ends only this helper but still fails the test.
        LoginFlow flow(programState(), dialogs);
        ExchangeChannel channel;
        channel.navigate(*flow.start(user, password));
        ASSERT_TRUE(waitUntil([&] { return channel.readReply().has_value(); }));
        ASSERT_EQ(flow.interpretReply(ReadReplyText(channel), false), LoginFlow::Outcome::LoggedIn);
    }

    // Presses the button; when a request went out, waits for its page and its handling.
    // Returns whether one went out.
    bool press(QPushButton *button) {
        // Earlier messages are cleared, so each check sees only what this press showed.
        dialogs.clear();
        int completed = 0;
        auto c =
            QObject::connect(form->WebBrowser2, &ExchangeChannel::documentComplete, [&] { ++completed; });
        button->click();
        // A busy browser right after the click is the sign that a request went out; a refusal
        // shows its message without sending, so there is nothing to wait for.
        const bool sent = form->WebBrowser2->busy();
        if (sent) {
            // Waits up to 20 seconds for the page, then runs pending events, so the reply's
            // handling and its message have happened before the caller checks.
            EXPECT_TRUE(waitUntil([&] { return completed > 0; }, 20000));
            QCoreApplication::processEvents();
        }
        QObject::disconnect(c);
        return sent;
    }

    // Empty when the service holds nothing for the user; uploads() counts every upload, not only
    // the latest.
    std::optional<service::Upload> stored(const QString &user) {
        return service.service().store().upload(user.toStdString());
    }
    long long uploads(const QString &user) {
        return service.service().store().uploadCount(user.toStdString());
    }

    TempHome home;
    LocalService service;
    ScriptedDialogs dialogs;
    // Starts at 10:00:10 on the same day that at() uses.
    FixedClock clock{QDateTime(QDate(2024, 3, 6), QTime(10, 0, 10))};
    std::unique_ptr<Form1> form;
    ReadingPages *pages = nullptr;
};

TEST_F(Upload, BothButtonsSendBothFilesUnderTheAccount) {
    logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
    // Blanks around the fasting text show that they are cut before sending.
    put(SeriesKind::Fasting, QStringLiteral("  ") + series(2, 5.6) + QStringLiteral(" "));
    EXPECT_EQ(pages->Command12->text(), QStringLiteral("同步到服务器 >>"));
    ASSERT_TRUE(press(pages->Command12));
    EXPECT_EQ(dialogs.texts(), QStringList{kUploaded});
    EXPECT_EQ(dialogs.last().icon, Dialogs::Icon::None);
    EXPECT_EQ(dialogs.last().title, QString());
    auto kept = stored(QStringLiteral("demo"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(QString::fromStdString(kept->fasting), series(2, 5.6)) << "blanks around the text are cut";
    EXPECT_EQ(QString::fromStdString(kept->postMeal), series(3, 7.2));

    // 50 seconds later but in a new clock minute, the other button uploads both files again, this
    // time with the longer post-meal series.
    at(10, 1, 0);
    put(SeriesKind::PostMeal, series(4, 7.2));
    ASSERT_TRUE(press(pages->Command11));
    EXPECT_EQ(dialogs.texts(), QStringList{kUploaded});
    EXPECT_EQ(QString::fromStdString(stored(QStringLiteral("demo"))->postMeal), series(4, 7.2));
    EXPECT_EQ(uploads(QStringLiteral("demo")), 2) << "the service keeps every upload";
}

TEST_F(Upload, OneMinuteLimitSharedWithTheRefreshAndClearedByAPageChange) {
    logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
    struct Step {
        const char *what;
        QTime time;
        std::function<void()> before;
        bool sent;
    };
    // Trace: 10:00:59 uploads; 10:01:00 is a new clock minute, so it uploads though only a second
    // has passed; 10:01:59 is the same minute and is refused; a page change clears the wait; a
    // refresh stamped at 10:02:05 starts it again, so 10:02:50 is refused.
    const Step steps[] = {
        {"first upload", QTime(10, 0, 59), {}, true},
        {"the next clock minute", QTime(10, 1, 0), {}, true},
        {"the same minute", QTime(10, 1, 59), {}, false},
        {"after a page change", QTime(10, 1, 59), [&] { emit pages->Label7->clicked(); }, true},
        {"after an information refresh in the same minute", QTime(10, 2, 50),
         [&] { at(QTime(10, 2, 5)), form->LastRequestTime().set(); }, false},
    };
    long long expected = 0;
    for (const Step &s : steps) {
        if (s.before)
            s.before();
        at(s.time);
        EXPECT_EQ(press(pages->Command12), s.sent) << s.what;
        // Refused presses add nothing, so the service's count must stay where it was.
        expected += s.sent;
        EXPECT_EQ(dialogs.texts(), QStringList{s.sent ? kUploaded : kTooOften}) << s.what;
        EXPECT_EQ(uploads(QStringLiteral("demo")), expected) << s.what;
    }
}

TEST_F(Upload, ThePublicAccountIsAskedToRegisterAndTheWaitStartsAnyway) {
    // The public account name is set without any login.
    programState().CurrentUser = QStringLiteral("公用帐号");
    EXPECT_FALSE(press(pages->Command12));
    EXPECT_EQ(dialogs.texts(), QStringList{kRegisterFirst});
    EXPECT_EQ(dialogs.last().icon, Dialogs::Icon::None);
    // Counts the user manager windows that are both visible and modal among the top-level widgets.
    auto registrationWindows = [] {
        int open = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            open += qobject_cast<frmUserManager *>(w) && w->isVisible() && w->isModal();
        return open;
    };
    EXPECT_EQ(registrationWindows(), 1);

    // Still inside the 10:00 minute, the other button is refused too: the refusal to the public
    // account had started the wait, and no second registration window opens.
    at(10, 0, 50);
    EXPECT_FALSE(press(pages->Command11));
    EXPECT_EQ(dialogs.texts(), QStringList{kTooOften});
    EXPECT_EQ(registrationWindows(), 1);
    EXPECT_EQ(uploads(QStringLiteral("公用帐号")), 0);
}

TEST_F(Upload, FilesHoldingOnlyTheHeaderSendTheHeader) {
    logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
    put(SeriesKind::Fasting, H);
    put(SeriesKind::PostMeal, H);
    ASSERT_TRUE(press(pages->Command12));
    EXPECT_EQ(dialogs.texts(), QStringList{kUploaded});
    EXPECT_EQ(QString::fromStdString(stored(QStringLiteral("demo"))->fasting), H);
    EXPECT_EQ(QString::fromStdString(stored(QStringLiteral("demo"))->postMeal), H);
}

// Removing the post-meal file leaves that series unreadable.
TEST_F(Upload, ASeriesThatCannotBeReadStopsBeforeAnythingIsSent) {
    logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
    QFile::remove(home.file(seriesFileName(SeriesKind::PostMeal)));
    EXPECT_FALSE(press(pages->Command12));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("操作失败"));
    EXPECT_EQ(dialogs.last().title, QStringLiteral("错误提示"));
    EXPECT_EQ(dialogs.last().icon, Dialogs::Icon::Error);
    EXPECT_EQ(uploads(QStringLiteral("demo")), 0);
    // Pressed again at the same moment, the button is refused for the minute.
    EXPECT_FALSE(press(pages->Command12));
    EXPECT_EQ(dialogs.texts(), QStringList{kTooOften}) << "the wait had started";
}

TEST_F(Upload, AFailedUploadIsNeverSilent) {
    // A second server answers the upload path under three prefixes: a 500 page carrying the
    // failure text, a 404, and a plain 200 page whose body is none of the known replies.
    ScriptedPageServer other;
    other.setPage("/error/info_Sugar/f_UpdateTestData.asp", "<body>发生错误，请稍后重试</body>", 500);
    other.setPage("/missing/info_Sugar/f_UpdateTestData.asp", "<body>404</body>", 404);
    other.setPage("/other/info_Sugar/f_UpdateTestData.asp", "<body>维护中</body>");
    struct Case {
        const char *what;
        QString base;
        QStringList shown;
    };
    const Case cases[] = {
        {"service down", QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()), {kTryLater}},
        {"error status", other.baseUrl() + QStringLiteral("/error"), {kTryLater}},
        {"no such page", other.baseUrl() + QStringLiteral("/missing"), {kTryLater}},
        {"a reply left to other handlers", other.baseUrl() + QStringLiteral("/other"), {}},
    };
    // The program believes it is logged in without holding any session; these cases check only
    // what the user is told.
    programState().LoggedIn = true;
    programState().CurrentUser = QStringLiteral("demo");
    int minute = 0;
    for (const Case &c : cases) {
        programState().ServerBaseUrl = c.base;
        // Each case gets its own minute (11:00, 11:01, and so on), so the one-minute limit never
        // refuses.
        at(11, minute++, 0);
        ASSERT_TRUE(press(pages->Command12)) << c.what;
        EXPECT_EQ(dialogs.texts(), c.shown) << c.what;
    }
}

TEST_F(Upload, LongSeriesArriveWhole) {
    logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
    int minute = 0;
    // Two passes a minute apart: 5000 fasting readings with 3 post-meal ones, then 10000 of each;
    // the stored text must equal the sent text in full.
    for (const auto &[fasting, postMeal] : {std::pair{5000, 3}, std::pair{10000, 10000}}) {
        put(SeriesKind::Fasting, series(fasting, 5.1));
        put(SeriesKind::PostMeal, series(postMeal, 7.3));
        at(12, minute++, 0);
        ASSERT_TRUE(press(pages->Command12)) << fasting;
        EXPECT_EQ(dialogs.texts(), QStringList{kUploaded}) << fasting;
        const auto kept = stored(QStringLiteral("demo"));
        ASSERT_TRUE(kept);
        EXPECT_TRUE(QString::fromStdString(kept->fasting) == series(fasting, 5.1)) << fasting;
        EXPECT_TRUE(QString::fromStdString(kept->postMeal) == series(postMeal, 7.3)) << postMeal;
    }
}

TEST_F(Upload, OnlyTheSessionOfTheAccountItselfUploads) {
    // A second account is added to the service so that its session can be tried against demo's
    // name.
    service.addAccount(QStringLiteral("eve"), QStringLiteral("eve12345"));
    // Without any session, whatever the program believes.
    programState().LoggedIn = true;
    programState().CurrentUser = QStringLiteral("demo");
    // The request still goes out, and the service refuses it.
    ASSERT_TRUE(press(pages->Command12));
    EXPECT_EQ(dialogs.texts(), QStringList{kTryLater});

    // With another account's session.
    logIn(QStringLiteral("eve"), QStringLiteral("eve12345"));
    // The jar holds the second account's session while the program names demo, so the service
    // refuses and keeps nothing for demo.
    programState().CurrentUser = QStringLiteral("demo");
    at(10, 1, 0);
    ASSERT_TRUE(press(pages->Command12));
    EXPECT_EQ(dialogs.texts(), QStringList{kTryLater});
    EXPECT_EQ(uploads(QStringLiteral("demo")), 0);

    programState().CurrentUser = QStringLiteral("eve");
    at(10, 2, 0);
    ASSERT_TRUE(press(pages->Command12));
    EXPECT_EQ(dialogs.texts(), QStringList{kUploaded});
    EXPECT_EQ(uploads(QStringLiteral("eve")), 1);
}

} // namespace
