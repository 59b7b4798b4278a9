// The information views' decisions: the refresh limit, the request, what a
// reply stores and which page it writes, the personal option, and a database
// that cannot be used.
#include "info/InfoFeed.h"

#include "accounts/ProgramState.h"
#include "accounts/ServerExchange.h"
#include "info/InfoState.h"
#include "platform/ExchangeChannel.h"
#include "platform/GbkText.h"
#include "platform/PageHost.h"
#include "platform/RequestLimiter.h"

#include "InfoHome.h"
#include "support/LoopbackServers.h"
#include "support/ScriptedDialogs.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

// The main window as the feed sees it: no widgets, only what PageHost offers it.
class FeedHost : public PageHost {
public:
    // Drives InfoFeed without widgets. FeedHost gives the feed dialogs, a RequestLimiter on a
    // fixed clock and an ExchangeChannel. The Feed fixture supplies the shown tab, the personal
    // flag and a callback that records shown pages. refresh checks the minute limit and the busy
    // flag, then sends a request to the local service. answer waits for the reply and passes its
    // text to handleReply, which stores rows and may write the page of the shown tab.
    explicit FeedHost(const Clock &clock) : limit(clock) {}
    QTabWidget *tabs() const override { return nullptr; }
    void addSideEntry(QWidget *) override {}
    Dialogs &dialogs() const override { return dialogs_; }
    RequestLimiter &LastRequestTime() override { return limit; }
    ExchangeChannel &requestBrowser() override { return channel; }
    void setInformationReplyHandler(std::function<void(const QString &)>) override {}
    bool pageBusy() const override { return busy; }
    // busySeen stays true once setPageBusy(true) has been called, so a test can tell the page was
    // marked busy even after answer clears the flag.
    void setPageBusy(bool b) override {
        busy = b;
        busySeen = busySeen || b;
    }

    // mutable because dialogs() is const yet hands out a non-const reference.
    mutable ScriptedDialogs dialogs_;
    RequestLimiter limit;
    ExchangeChannel channel;
    bool busy = false;
    bool busySeen = false;
};

class Feed : public ::testing::Test {
protected:
    void SetUp() override { startFeedState(service.baseUrl()); }

    // Runs a refresh to its end as the main window's reply handler does.
    void answer() {
        // Waits up to 10000 ms for the channel to go idle. An unreadable reply reaches handleReply
        // as empty text, and the busy flag is cleared afterwards.
        ASSERT_TRUE(waitUntil([this] { return !host.channel.busy(); }, 10000));
        feed.handleReply(ReadReplyText(host.channel).value_or(QString()));
        host.setPageBusy(false);
    }

    // Frames a reply as the server does: an opening line, then one numbered comma-joined line per
    // article in the field order StoreInfoReply reads, then the success line.
    QString reply(const QList<InfoArticle> &articles) {
        QString text = QStringLiteral("开始读取资讯信息\r\n");
        int n = 0;
        for (const InfoArticle &a : articles)
            text += QStringList{QString::number(++n), a.title, a.url, a.content, a.type, a.note,
                                a.insertTime,         a.user}
                        .join(QLatin1Char(',')) +
                    QStringLiteral("\r\n");
        return text + QStringLiteral("读取资讯信息成功！");
    }

    InfoHome home;
    LocalService service;
    // 10:00:59 is one second before a minute boundary, so the step at 10:01:00 shows the limit is
    // by clock minute, not by 60 seconds.
    FixedClock clock{QDateTime(QDate(2024, 3, 6), QTime(10, 0, 59))};
    FeedHost host{clock};
    InfoDatabase database;
    // tab is the index the feed reads as the shown tab. In these tests 3 shows 饮食, 4 shows 运动, and
    // 1 is not an information tab.
    int tab = 3;
    bool personal = false;
    QStringList shown;
    // Declared last because members are built in declaration order, so host and database, which
    // the feed is given, exist before it and outlive it.
    InfoFeed feed{host,
                  database,
                  {[this] { return tab; }, [this] { return personal; },
                   [this](const QString &path) { shown.append(path); }}};
};

TEST_F(Feed, RefreshesAtMostOnceAClockMinute) {
    feed.refresh(QStringLiteral("运动"));
    EXPECT_EQ(infoState().InfoCategory, QStringLiteral("运动"));
    EXPECT_EQ(host.channel.lastUrl(),
              BuildRequestUrl(service.baseUrl(), QStringLiteral("/info_Sugar/f_GetInfo.asp"),
                              {{QStringLiteral("?type="), QStringLiteral("运动")}}));
    answer();

    struct Step {
        QTime time;
        bool accepted;
    };
    const Step steps[] = {
        {QTime(10, 1, 0), true},   // 10:00:59 then 10:01:00: another minute
        {QTime(10, 1, 58), false}, // the same minute
        {QTime(10, 2, 0), true},
    };
    for (const Step &s : steps) {
        host.dialogs_.clear();
        clock.set(QDateTime(QDate(2024, 3, 6), s.time));
        feed.refresh(QStringLiteral("药物"));
        EXPECT_EQ(host.channel.busy(), s.accepted) << s.time.toString().toStdString();
        EXPECT_EQ(host.dialogs_.texts(),
                  s.accepted ? QStringList() : QStringList{QStringLiteral("请不要频繁刷新")})
            << s.time.toString().toStdString();
        if (s.accepted)
            answer();
    }

    // An upload in the same minute counts, and choosing a category lets the next refresh through.
    clock.set(QDateTime(QDate(2024, 3, 6), QTime(11, 0, 1)));
    // set() records a request at 11:00:01, so a refresh later in that minute is refused.
    host.limit.set();
    clock.set(QDateTime(QDate(2024, 3, 6), QTime(11, 0, 58)));
    host.dialogs_.clear();
    feed.refresh(QStringLiteral("饮食"));
    EXPECT_EQ(host.dialogs_.texts(), QStringList{QStringLiteral("请不要频繁刷新")});
    feed.showCategory(QStringLiteral("饮食"));
    feed.refresh(QStringLiteral("饮食"));
    EXPECT_TRUE(host.channel.busy());
    answer();
}

TEST_F(Feed, SendsNothingWhileThePageIsBeingWritten) {
    infoState().InfoCategory = QStringLiteral("饮食");
    host.busy = true;
    feed.RequestInfo();
    EXPECT_EQ(host.dialogs_.texts(), QStringList{QStringLiteral("正在同步,请稍候...")});
    EXPECT_FALSE(host.channel.busy());
    EXPECT_TRUE(host.channel.lastUrl().isEmpty());
}

TEST_F(Feed, ARefreshStoresTheArticlesAndWritesThePageOfTheTabShown) {
    feed.refresh(QStringLiteral("饮食"));
    answer();
    ASSERT_EQ(shown, QStringList{InfoFeed::pageFile()});
    EXPECT_TRUE(host.busySeen);
    const QString page = fromGbk(home.read(homePageFileName()));
    // The three titles come from the local service's reply.
    for (const char *title : {"糖尿病患者的早餐搭配", "认识食物的血糖生成指数", "控制主食量的几个小办法"})
        EXPECT_TRUE(page.contains(QString::fromUtf8(title))) << title;
    EXPECT_TRUE(page.startsWith(QStringLiteral("<div align='center'><font size='5'>【饮食】")));
}

TEST_F(Feed, AReplyWhileAnotherTabIsShownIsStoredWithoutAPage) {
    home.write(homePageFileName(), "before");
    tab = 1;
    // On tab 1 the rows are stored, but no page is written or shown.
    feed.handleReply(
        reply({article(QStringLiteral("t"), QStringLiteral("饮食"), QStringLiteral("2008-1-1"))}));
    EXPECT_EQ(database.newestArticles(QStringLiteral("饮食"))->size(), 1);
    EXPECT_EQ(home.read(homePageFileName()), "before");
    EXPECT_TRUE(shown.isEmpty());

    // On another information tab, that tab's category is written, whatever the reply held.
    tab = 4;
    feed.handleReply(
        reply({article(QStringLiteral("e"), QStringLiteral("运动"), QStringLiteral("2008-1-2"))}));
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(fromGbk(home.read(homePageFileName())).contains(QStringLiteral("【运动】")));

    // Other replies store nothing.
    feed.handleReply(QStringLiteral("同步成功！"));
    EXPECT_EQ(database.newestArticles(QStringLiteral("饮食"))->size(), 1);
    EXPECT_TRUE(host.dialogs_.boxes.isEmpty());
}

TEST_F(Feed, ThePersonalOptionListsOnlyTheCurrentAccountsArticles) {
    feed.handleReply(reply({article(QStringLiteral("mine"), QStringLiteral("饮食"),
                                    QStringLiteral("2008-1-1"), QStringLiteral("demo")),
                            article(QStringLiteral("newer theirs"), QStringLiteral("饮食"),
                                    QStringLiteral("2009-1-1"), QStringLiteral("other"))}));
    personal = true;
    // With personal set only demo's row appears, so demo is the current account here. Without the
    // option, the 2009 row of "other" comes first.
    ASSERT_EQ(feed.BuildHomePage(QStringLiteral("饮食")), HomePageResult::Written);
    QString page = fromGbk(home.read(homePageFileName()));
    EXPECT_TRUE(page.contains(QStringLiteral(">mine</a>")));
    EXPECT_FALSE(page.contains(QStringLiteral("theirs")));
    personal = false;
    ASSERT_EQ(feed.BuildHomePage(QStringLiteral("饮食")), HomePageResult::Written);
    page = fromGbk(home.read(homePageFileName()));
    EXPECT_LT(page.indexOf(QStringLiteral("theirs")), page.indexOf(QStringLiteral(">mine</a>")));
}

TEST_F(Feed, WithoutItsDatabaseTheFeedShowsNothingAndSaysWhyOnce) {
    QFile::remove(home.databasePath());
    home.write(homePageFileName(), "before");
    // Refresh, answer, showCategory and BuildHomePage each meet the missing database, yet one
    // dialog naming info.dll appears. The old page stays, nothing is shown, the file is not
    // recreated and busy ends false.
    feed.refresh(QStringLiteral("饮食"));
    answer();
    feed.showCategory(QStringLiteral("运动"));
    EXPECT_EQ(feed.BuildHomePage(QStringLiteral("药物")), HomePageResult::DatabaseFailed);
    ASSERT_EQ(host.dialogs_.boxes.size(), 1);
    EXPECT_TRUE(host.dialogs_.last().text.contains(QStringLiteral("找不到资讯数据库文件“info.dll”")));
    EXPECT_EQ(home.read(homePageFileName()), "before");
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(home.exists(InfoDatabase::fileName()));
    EXPECT_FALSE(host.busy);
}

} // namespace
