// The submission window's decisions: the checks, the requests and replies
// against the reference service, the title fetch and the category list.
#include "info/InfoSubmission.h"

#include "accounts/ProgramState.h"
#include "accounts/ServerExchange.h"
#include "info/DocumentChannel.h"
#include "info/InfoFeed.h"
#include "info/InfoState.h"
#include "platform/ExchangeChannel.h"
#include "platform/ServiceTrust.h"

#include "InfoHome.h"
#include "Service.h"
#include "Store.h"
#include "support/HttpsPageServer.h"
#include "support/LoopbackServers.h"
#include "support/ScriptedDialogs.h"
#include "support/TestAuthority.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace radirivo;
using namespace radirivo::test;

namespace {

// The service's success reply to a submission, compared with both the error box text and the
// request page.
const QString kSubmitted = QStringLiteral("提交成功！");

// Records the texts a signal carries (or an empty text for a signal without one).
struct Recorder {
    // The lambda accepts any number of arguments and builds a QString from them: no argument gives
    // an empty text, and one QString argument gives that text.
    template <typename Signal>
    Recorder(InfoSubmission &s, Signal signal)
        : connection(
              QObject::connect(&s, signal, &s, [this](auto... text) { texts.append(QString(text...)); })) {}
    // The lambda captures this, so the connection must end with the recorder or a later signal
    // would write into a destroyed object.
    ~Recorder() { QObject::disconnect(connection); }
    // Copying is barred because the connection's lambda points at this instance.
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;
    qsizetype count() const { return texts.size(); }
    QMetaObject::Connection connection;
    QStringList texts;
};

TEST(StrCut, TakesTheTextBetweenTheMarkers) {
    const QString open = QStringLiteral("<TITLE>");
    const QString close = QStringLiteral("</TITLE>");
    struct Case {
        QString content;
        QString result;
    };
    // The cases cover an empty title, the first of two titles, a missing end, an end before the
    // start, and a missing start. With a missing start the cut begins seven characters in, so
    // "123456789</TITLE>" gives "789", while "12</TITLE>" ends before that point and gives
    // nothing.
    const Case cases[] = {
        {QStringLiteral("<HTML><TITLE>ABC</TITLE></HTML>"), QStringLiteral("ABC")},
        {QStringLiteral("<TITLE></TITLE>"), QString()},
        {QStringLiteral("<TITLE>A</TITLE><TITLE>B</TITLE>"), QStringLiteral("A")},
        {QStringLiteral("<TITLE>NO END"), QString()},
        {QStringLiteral("</TITLE><TITLE>AFTER"), QString()},
        {QStringLiteral("<TITLE>"), QString()},
        // A missing start counts as found before the first character, so the cut starts at character 7.
        {QStringLiteral("123456789</TITLE>"), QStringLiteral("789")},
        {QStringLiteral("12</TITLE>"), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(strCut(c.content, open, close), c.result) << c.content.toStdString();
}

// Each test gets a fresh database copy, a loopback service, scripted dialogs, and a submission
// wired to one request channel and one page channel.
class Submission : public ::testing::Test {
protected:
    // Clearing cookies here means no session from an earlier test reaches the service.
    void SetUp() override { startFeedState(service.baseUrl()); }

    // Waits for the service's reply page on the request channel.
    void waitForReply() {
        // After the channel is idle, processing events lets the queued reply handling run before
        // the checks.
        ASSERT_TRUE(waitUntil([this] { return !requests.busy(); }, 10000));
        QCoreApplication::processEvents();
    }

    // Logs in on a channel of its own, as the login window does; the session
    // then rides on the submission window's requests through the one cookie jar.
    void logIn(const QString &user, const QString &password) {
        // The login channel is discarded at the end; only the session cookie it set stays in the
        // shared jar.
        ExchangeChannel login;
        login.navigate(
            BuildRequestUrl(service.baseUrl(), QStringLiteral("/info_Sugar/chklogin.asp"),
                            {{QStringLiteral("?USER="), user}, {QStringLiteral("&PWD="), password}}));
        ASSERT_TRUE(waitUntil([&] { return !login.busy(); }, 10000));
        ASSERT_EQ(ReadReplyText(login), QStringLiteral("登录成功！"));
        // The current name is set only after a successful login, so it matches the session the
        // service holds.
        programState().CurrentUser = user;
    }

    // The title the service lists for an address, or nothing when it lists none.
    std::optional<QString> titleOnService(const QString &category, const QString &url) {
        // Reads the service's store directly instead of over HTTP, looking at up to 1000 of the
        // category's newest articles.
        for (const auto &a : service.service().store().newestArticles(category.toStdString(), 1000)) {
            if (QString::fromStdString(a.url) == url)
                return QString::fromStdString(a.title);
        }
        return std::nullopt;
    }

    // Synchronises a category from the service into the local database, as the main window does.
    void synchronise(const QString &category) {
        ExchangeChannel feed;
        feed.navigate(BuildRequestUrl(service.baseUrl(), QStringLiteral("/info_Sugar/f_GetInfo.asp"),
                                      {{QStringLiteral("?type="), category}}));
        ASSERT_TRUE(waitUntil([&] { return !feed.busy(); }, 10000));
        // An unreadable reply becomes an empty text, which has no markers, so the assertion fails
        // instead of dereferencing nothing.
        const auto payload = InfoReplyPayload(ReadReplyText(feed).value_or(QString()));
        ASSERT_TRUE(payload);
        ASSERT_TRUE(StoreInfoReply(database, *payload));
    }

    QList<InfoArticle> localArticles(const QString &category) {
        // value() assumes the query succeeded; these tests only call it while the database file
        // exists.
        return database.newestArticles(category).value();
    }

    InfoHome home;
    LocalService service;
    ScriptedDialogs dialogs;
    // The submission holds references to the dialogs, database and both channels. Declaring them
    // first builds them before it and destroys them after it.
    InfoDatabase database;
    ExchangeChannel requests;
    DocumentChannel pages;
    InfoSubmission submission{dialogs, database, requests, pages};
};

TEST_F(Submission, SubmitChecksAddressTitleAndCategory) {
    using Field = InfoSubmission::Field;
    const QString url = QStringLiteral("http://example.cn/a");
    const QString title = QStringLiteral("四个汉字");
    struct Case {
        const char *what;
        InfoSubmission::Fields fields;
        std::optional<Field> refused;
        QString message;
    };
    // After trimming, an address needs a dot, a title needs at least four characters, and the
    // category only needs to be a substring of the three names. A list of two names passes, and
    // blanks trim to an empty text that every name contains.
    const Case cases[] = {
        {"an address without a dot",
         {QStringLiteral("http://localhost/a"), title, QStringLiteral("饮食")},
         Field::Address,
         QStringLiteral("无效网址，不能提交。")},
        {"the bare scheme",
         {QStringLiteral(" http:/// "), title, QStringLiteral("饮食")},
         Field::Address,
         QStringLiteral("无效网址，不能提交。")},
        {"a title of three characters",
         {url, QStringLiteral("  三个字 "), QStringLiteral("饮食")},
         Field::Title,
         QStringLiteral("请输入资讯标题。")},
        {"a category outside the three",
         {url, title, QStringLiteral("资讯")},
         Field::Category,
         QStringLiteral("请选择正确的类别。")},
        {"a title of four characters",
         {url, QStringLiteral(" abcd "), QStringLiteral("饮食")},
         std::nullopt,
         {}},
        {"two categories pass the substring test",
         {url, title, QStringLiteral("饮食,运动")},
         std::nullopt,
         {}},
        {"an empty category passes the substring test", {url, title, QStringLiteral("  ")}, std::nullopt, {}},
    };
    // A fresh recorder and cleared dialogs per case keep one case's counts out of the next.
    for (const Case &c : cases) {
        dialogs.clear();
        Recorder shown(submission, &InfoSubmission::requestBrowserShown);
        EXPECT_EQ(submission.submit(c.fields), c.refused) << c.what;
        // A refusal shows one error box and never shows the request browser.
        if (c.refused) {
            ASSERT_EQ(dialogs.boxes.size(), 1) << c.what;
            EXPECT_EQ(dialogs.last().text, c.message) << c.what;
            EXPECT_EQ(dialogs.last().title, QStringLiteral("错误提示")) << c.what;
            EXPECT_EQ(dialogs.last().icon, Dialogs::Icon::Error) << c.what;
            EXPECT_EQ(shown.count(), 0) << c.what;
        } else {
            EXPECT_TRUE(dialogs.boxes.isEmpty()) << c.what;
            EXPECT_TRUE(requests.busy()) << c.what;
            EXPECT_EQ(shown.count(), 1) << c.what;
            waitForReply();
        }
    }
}

TEST_F(Submission, SubmitSendsTheArticleWithFullWidthCommasAndReportsTheReply) {
    // Logging in first gives the request demo's session, which the service requires for a
    // submission.
    logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
    // Blanks around each field are trimmed, and the half-width commas in the title become
    // full-width before sending. The feed line then keeps its field count when the title is read
    // back.
    const InfoSubmission::Fields fields{QStringLiteral(" http://example.cn/tips.html "),
                                        QStringLiteral(" 控糖,运动,饮食 "), QStringLiteral(" 运动 ")};
    // No refused field means the request was sent.
    ASSERT_FALSE(submission.submit(fields));
    EXPECT_EQ(infoState().InfoCategory, QStringLiteral("运动"));
    EXPECT_EQ(infoState().LastInfoUrl, QStringLiteral("http://example.cn/tips.html"));
    EXPECT_EQ(infoState().LastInfoTitle, QStringLiteral("控糖，运动，饮食"));
    // The submission path starts with a capital I, unlike the feed path; its parameters go in the
    // order URL, Title, User, type.
    EXPECT_EQ(requests.lastUrl(),
              BuildRequestUrl(service.baseUrl(), QStringLiteral("/Info_Sugar/f_submit.asp"),
                              {{QStringLiteral("?URL="), QStringLiteral("http://example.cn/tips.html")},
                               {QStringLiteral("&Title="), QStringLiteral("控糖，运动，饮食")},
                               {QStringLiteral("&User="), QStringLiteral("demo")},
                               {QStringLiteral("&type="), QStringLiteral("运动")}}));
    // The page arrives only once the reply comes in, so recording after submit still catches it.
    Recorder page(submission, &InfoSubmission::requestPageArrived);
    waitForReply();
    EXPECT_EQ(dialogs.texts(), QStringList{kSubmitted});
    EXPECT_FALSE(submission.awaitingReply());
    ASSERT_EQ(page.count(), 1);
    // The page text may carry surrounding whitespace, so it is trimmed before it is compared.
    EXPECT_EQ(page.texts.at(0).trimmed(), kSubmitted);

    // The article reaches the feed in one piece.
    synchronise(QStringLiteral("运动"));
    const auto rows = localArticles(QStringLiteral("运动"));
    const auto it = std::find_if(rows.begin(), rows.end(), [](const InfoArticle &a) {
        return a.url == QStringLiteral("http://example.cn/tips.html");
    });
    ASSERT_NE(it, rows.end());
    EXPECT_EQ(it->title, QStringLiteral("控糖，运动，饮食"));
    EXPECT_EQ(it->type, QStringLiteral("运动"));
    EXPECT_EQ(it->user, QStringLiteral("demo"));

    // The same address a second time is refused by the service.
    dialogs.clear();
    // The same fields again: the service refuses the duplicate address, and its reply becomes a
    // box.
    ASSERT_FALSE(submission.submit(fields));
    waitForReply();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("当前URL已经存在，不能重复提交")});
}

TEST_F(Submission, ModifyAndDeleteOnlyWhatTheAccountOwnsHere) {
    // The ownership check reads the local database, so the category is synchronised into it first.
    synchronise(QStringLiteral("饮食"));
    const QList<InfoArticle> rows = localArticles(QStringLiteral("饮食"));
    ASSERT_FALSE(rows.isEmpty());
    const QString own = rows.at(0).url; // the demonstration articles are demo's

    // Under another name both actions stop at the local ownership check, show one box each and
    // send nothing.
    programState().CurrentUser = QStringLiteral("someone");
    submission.modify({own, QStringLiteral("新标题,带逗号"), QStringLiteral("饮食")});
    submission.remove({own, QString(), QStringLiteral("饮食")});
    EXPECT_EQ(dialogs.texts(),
              (QStringList{QStringLiteral("不能修改别人的记录"), QStringLiteral("不能删除别人的记录")}));
    EXPECT_FALSE(requests.busy());
    EXPECT_FALSE(submission.awaitingReply());

    // The ownership check takes the address as typed: with blanks it is another address.
    logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
    dialogs.clear();
    // The lookup uses the address untrimmed, so with a leading blank no row owned by demo is
    // found.
    submission.modify({QStringLiteral(" ") + own, QStringLiteral("新标题"), QStringLiteral("饮食")});
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("不能修改别人的记录")});

    dialogs.clear();
    // Modify trims the title and category but, unlike submit, keeps the title's half-width commas;
    // the new category moves the article.
    submission.modify({own, QStringLiteral(" 新标题,带逗号 "), QStringLiteral(" 运动 ")});
    EXPECT_TRUE(submission.awaitingReply());
    // The modify parameters go in the order type, URL, TITLE.
    EXPECT_EQ(requests.lastUrl(),
              BuildRequestUrl(service.baseUrl(), QStringLiteral("/Info_Sugar/f_ModifyType.asp"),
                              {{QStringLiteral("?type="), QStringLiteral("运动")},
                               {QStringLiteral("&URL="), own},
                               {QStringLiteral("&TITLE="), QStringLiteral("新标题,带逗号")}}));
    waitForReply();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("记录修改成功！")});
    // A successful modify leaves the shared state at the new category and the modified address.
    EXPECT_EQ(infoState().InfoCategory, QStringLiteral("运动"));
    EXPECT_EQ(infoState().LastInfoUrl, own);

    dialogs.clear();
    // The local row was not resynchronised, but the ownership check takes only the address; the
    // delete request carries only the address too.
    submission.remove({own, QString(), QStringLiteral("运动")});
    EXPECT_EQ(requests.lastUrl(), BuildRequestUrl(service.baseUrl(), QStringLiteral("/Info_Sugar/f_del.asp"),
                                                  {{QStringLiteral("?URL="), own}}));
    waitForReply();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("删除成功！")});

    // Gone from the service, the article can no longer be modified there.
    dialogs.clear();
    // The local row still exists, so the local check passes, and the service answers that it has
    // no such record.
    submission.modify({own, QStringLiteral("再改"), QStringLiteral("运动")});
    waitForReply();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("没有找到当前记录，修改失败")});
}

TEST_F(Submission, TheServiceRefusesChangesWithoutTheOwnersSession) {
    Recorder shown(submission, &InfoSubmission::requestBrowserShown);
    Recorder page(submission, &InfoSubmission::requestPageArrived);
    synchronise(QStringLiteral("饮食"));
    const QString own = localArticles(QStringLiteral("饮食")).at(0).url;
    // The service's title before any attempt, kept to show that nothing was changed.
    const QString title = titleOnService(QStringLiteral("饮食"), own).value();

    // The remembered name without a login: the local check passes, the service does not.
    programState().CurrentUser = QStringLiteral("demo");
    submission.modify({own, QStringLiteral("改过的标题"), QStringLiteral("饮食")});
    waitForReply();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("没有找到当前记录，修改失败")});
    // Unlike the modify failure, the delete failure is not turned into a box: it reaches the user
    // only as page text, and the request browser was shown once across both requests.
    submission.remove({own, QString(), QStringLiteral("饮食")});
    waitForReply();
    // That refusal is no reply the window reports; its request browser shows it, so it is not silent.
    EXPECT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(page.texts.last(), QStringLiteral("没有找到当前记录，删除失败"));
    EXPECT_EQ(shown.count(), 1);
    // The service still holds the original title.
    EXPECT_EQ(titleOnService(QStringLiteral("饮食"), own), title);

    dialogs.clear();
    const QString address = QStringLiteral("http://example.cn/no-session");
    // Without a session the service asks for a login, and the window shows no box for that reply.
    ASSERT_FALSE(submission.submit({address, QStringLiteral("没有登录的提交"), QStringLiteral("饮食")}));
    waitForReply();
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_EQ(page.texts.last(), QStringLiteral("请先登录"));
    // Nothing was stored on the service under the new address.
    EXPECT_FALSE(titleOnService(QStringLiteral("饮食"), address));

    // The public account shares without a login.
    programState().CurrentUser = QStringLiteral("公用帐号");
    ASSERT_FALSE(submission.submit({address, QStringLiteral("公用帐号的提交"), QStringLiteral("饮食")}));
    waitForReply();
    EXPECT_EQ(dialogs.texts(), QStringList{kSubmitted});

    // Another account's session changes nothing of demo's.
    service.addAccount(QStringLiteral("someone"), QStringLiteral("pw123456"));
    logIn(QStringLiteral("someone"), QStringLiteral("pw123456"));
    // specialAccount() passes the local check for any address, so the request reaches the service,
    // but only with someone's session, which owns none of demo's articles.
    programState().CurrentUser = specialAccount(); // passes the local check for any address
    dialogs.clear();
    submission.modify({own, QStringLiteral("别人改的标题"), QStringLiteral("饮食")});
    waitForReply();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("没有找到当前记录，修改失败")});
    EXPECT_EQ(titleOnService(QStringLiteral("饮食"), own), title);

    // The management account's session changes anyone's.
    service.addAccount(specialAccount(), QStringLiteral("manager1"));
    logIn(specialAccount(), QStringLiteral("manager1"));
    dialogs.clear();
    submission.modify({own, QStringLiteral("管理员改的标题"), QStringLiteral("饮食")});
    waitForReply();
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("记录修改成功！")});
    EXPECT_EQ(titleOnService(QStringLiteral("饮食"), own), QStringLiteral("管理员改的标题"));
}

TEST_F(Submission, TheSpecialAccountPassesTheOwnershipCheckWhateverTheAddress) {
    // Only the exact lowercase name passes; the capitalised spelling fails, so the comparison is
    // case-sensitive.
    programState().CurrentUser = QStringLiteral("varneskold");
    EXPECT_EQ(submission.CheckInfoRecord(QStringLiteral("http://nowhere.cn/x")), true);
    programState().CurrentUser = QStringLiteral("Varneskold");
    EXPECT_EQ(submission.CheckInfoRecord(QStringLiteral("http://nowhere.cn/x")), false);
    // Even without a database to look in.
    QFile::remove(home.databasePath());
    programState().CurrentUser = QStringLiteral("varneskold");
    EXPECT_EQ(submission.CheckInfoRecord(QStringLiteral("http://nowhere.cn/x")), true);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(Submission, WithoutTheDatabaseTheChecksSayWhyAndSendNothing) {
    // Modify and deleteCategory both consult the database first; without the file each shows a box
    // naming it and sends nothing.
    QFile::remove(home.databasePath());
    submission.modify({QStringLiteral("http://a.cn/x"), QStringLiteral("标题四字"), QStringLiteral("饮食")});
    submission.deleteCategory(QStringLiteral("饮食"));
    ASSERT_EQ(dialogs.boxes.size(), 2);
    for (const auto &box : dialogs.boxes)
        EXPECT_TRUE(box.text.contains(QStringLiteral("找不到资讯数据库文件"))) << box.text.toStdString();
    EXPECT_FALSE(requests.busy());
}

TEST_F(Submission, CategoriesAreAddedAndRemovedOnTheServiceWithTheReplyShown) {
    Recorder shown(submission, &InfoSubmission::requestBrowserShown);
    Recorder page(submission, &InfoSubmission::requestPageArrived);

    // A category with articles in the local database stays.
    synchronise(QStringLiteral("饮食"));
    // The name is trimmed before the local article lookup, which refuses the delete before any
    // request.
    submission.deleteCategory(QStringLiteral(" 饮食 "));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("当前类别下面有文章，不能删除类别")});
    EXPECT_FALSE(requests.busy());
    EXPECT_EQ(shown.count(), 0);

    dialogs.clear();
    // addCategory trims the name, makes it the current category and sends it; no refused field
    // means sent.
    ASSERT_FALSE(submission.addCategory(QStringLiteral(" 并发症 ")));
    EXPECT_EQ(infoState().InfoCategory, QStringLiteral("并发症"));
    EXPECT_EQ(requests.lastUrl(),
              BuildRequestUrl(service.baseUrl(), QStringLiteral("/Info_Sugar/f_addtype.asp"),
                              {{QStringLiteral("?type="), QStringLiteral("并发症")}}));
    waitForReply();
    // The new category has no local articles, so its delete goes to the service.
    submission.deleteCategory(QStringLiteral("并发症"));
    EXPECT_EQ(requests.lastUrl(),
              BuildRequestUrl(service.baseUrl(), QStringLiteral("/Info_Sugar/f_delType.asp"),
                              {{QStringLiteral("?type="), QStringLiteral("并发症")}}));
    waitForReply();
    // Neither reply is one the window reports in a box; the request browser shows them.
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_EQ(shown.count(), 2);
    ASSERT_EQ(page.count(), 2);
    EXPECT_EQ(page.texts.at(0), QStringLiteral("类别添加成功"));
    EXPECT_EQ(page.texts.at(1), QStringLiteral("类别删除成功"));

    // What the service would refuse is said here.
    for (const QString &name : {QStringLiteral("  "), QStringLiteral("a,b")}) {
        dialogs.clear();
        EXPECT_EQ(submission.addCategory(name), InfoSubmission::Field::Category);
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.last().icon, Dialogs::Icon::Error);
    }
    // Still two: locally refused names never open the request browser.
    EXPECT_EQ(shown.count(), 2);
}

TEST_F(Submission, AFailedRequestShowsWhyInTheRequestBrowser) {
    // A loopback port with nothing listening, so the request fails without any reply.
    programState().ServerBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(unusedPort());
    Recorder page(submission, &InfoSubmission::requestPageArrived);
    ASSERT_FALSE(submission.submit(
        {QStringLiteral("http://a.cn/x"), QStringLiteral("四个汉字"), QStringLiteral("饮食")}));
    waitForReply();
    ASSERT_EQ(page.count(), 1);
    // The failure text comes from the client itself, is shown as the page rather than a box, and
    // ends the wait for a reply.
    EXPECT_EQ(page.texts.at(0), QStringLiteral("没有收到服务器的回复，请检查网络后重试。"));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_FALSE(submission.awaitingReply());
}

TEST_F(Submission, FetchesTheTitleOfThePageInUpperCase) {
    ScriptedPageServer site;
    // The GBK page is served as raw GBK bytes with a GBK charset header, so its title decodes
    // correctly only if the header is followed.
    const QByteArray gbkTitle = gbk(QStringLiteral("<html><head><title>血糖 Control</title></head></html>"));
    site.setPage("/utf8", "<html><head><title>Diet 饮食 tips</title></head><body>x</body></html>");
    site.setPage("/gbk", gbkTitle.toStdString(), 200, "text/html; charset=gbk");
    site.setPage("/none", "<html><body>no title here</body></html>");
    site.setPage("/error", "<html><head><title>Not found</title></head></html>", 404);
    // A page whose body carries the browser's server-not-found text counts as a failed fetch, even
    // with a 200 status and a title.
    site.setPage("/browser-error", "<html><head><title>x</title></head><body>找不到服务器</body></html>");
    struct Case {
        QString address;
        std::optional<QString> title; // nothing: the fetch fails
    };
    const Case cases[] = {
        {site.baseUrl() + QStringLiteral("/utf8"), QStringLiteral("DIET 饮食 TIPS")},
        {QStringLiteral("  ") + site.baseUrl() + QStringLiteral("/gbk "), QStringLiteral("血糖 CONTROL")},
        {site.baseUrl() + QStringLiteral("/none"), std::nullopt},
        {site.baseUrl() + QStringLiteral("/error"), std::nullopt},
        {site.baseUrl() + QStringLiteral("/browser-error"), std::nullopt},
        {QStringLiteral("http://127.0.0.1:%1/").arg(unusedPort()), std::nullopt},
    };
    for (const Case &c : cases) {
        dialogs.clear();
        Recorder fetched(submission, &InfoSubmission::titleFetched);
        submission.fetchTitle(c.address);
        // The trimmed address is remembered as soon as the fetch starts.
        EXPECT_EQ(infoState().LastInfoUrl, c.address.trimmed());
        // fetchTitle returns while the fetch is still running.
        EXPECT_TRUE(submission.fetchingTitle());
        ASSERT_TRUE(waitUntil([&] { return !submission.fetchingTitle(); }, 10000)) << c.address.toStdString();
        // A title is upper-cased and emitted once, so "Diet 饮食 tips" gives "DIET 饮食 TIPS"; any
        // failure shows one retry box and emits nothing.
        if (c.title) {
            ASSERT_EQ(fetched.count(), 1) << c.address.toStdString();
            EXPECT_EQ(fetched.texts.at(0), *c.title);
            EXPECT_TRUE(dialogs.boxes.isEmpty());
        } else {
            EXPECT_EQ(fetched.count(), 0) << c.address.toStdString();
            EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("获取失败，请重试")})
                << c.address.toStdString();
        }
    }

    // An address that cannot be loaded at all.
    for (const QString &address :
         {QString(), QStringLiteral("ftp://a.cn/x"), QStringLiteral("javascript:x")}) {
        dialogs.clear();
        submission.fetchTitle(address);
        EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("网络问题，请重试")}) << address.toStdString();
    }
}

// A clinic's authority vouches for its service alone: the title of a page on the
// service's own address is fetched through it, while the same server reached
// by another name is a site like any other, checked against the system's store,
// and the user hears what is wrong with its certificate.
TEST_F(Submission, OnlyTheServiceAddressIsTrustedThroughTheClinicsAuthority) {
    TestAuthority authority;
    HttpsPageServer site(authority.issue({QStringLiteral("IP:127.0.0.1"), QStringLiteral("DNS:localhost")}));
    site.setPage("/news", "<html><head><title>Clinic news</title></head></html>");
    ServiceTrust::program().setService(QUrl(site.baseUrl()));
    QString why;
    ASSERT_TRUE(ServiceTrust::program().loadAuthorities(authority.caFile(), &why)) << why.toStdString();
    const auto fetch = [this](const QString &address) {
        dialogs.clear();
        Recorder fetched(submission, &InfoSubmission::titleFetched);
        submission.fetchTitle(address);
        EXPECT_TRUE(waitUntil([&] { return !submission.fetchingTitle(); }, 10000)) << address.toStdString();
        return fetched.texts;
    };

    EXPECT_EQ(fetch(site.baseUrl() + QStringLiteral("/news")), QStringList{QStringLiteral("CLINIC NEWS")});
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    // The same server reached as localhost is not the service, so the system store is used and the
    // test authority is unknown there.
    const QString elsewhere = site.baseUrl(QStringLiteral("localhost"));
    EXPECT_TRUE(fetch(elsewhere + QStringLiteral("/news")).isEmpty());
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_TRUE(dialogs.last().text.contains(elsewhere) &&
                dialogs.last().text.contains(QStringLiteral("不信任的证书机构")))
        << dialogs.last().text.toStdString();
    // Only the first fetch reached the page; the second stopped at the certificate check.
    EXPECT_EQ(site.requests(), 1);
    // The trust settings are program-wide, so they are reset to keep them from leaking into later
    // tests.
    ServiceTrust::program().setService({});
    ServiceTrust::program().setAuthorities({});
}

TEST_F(Submission, LoadInfoTypesLeavesOutBlankNames) {
    {
        // A separate named connection writes empty, blank, plain and padded type names straight
        // into the copied database.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("types"));
        db.setDatabaseName(home.databasePath());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("insert into type (type) values (''), ('   '), ('a'), (' b ')")));
        db.close();
    }
    // The QSqlDatabase object is out of scope before removeDatabase, as Qt requires to drop a
    // connection without a still-in-use warning.
    QSqlDatabase::removeDatabase(QStringLiteral("types"));
    // Blank names are dropped and a padded one is kept as it stands. The list is in ascending
    // order: the leading space puts " b " before "a", and the three built-in names follow.
    EXPECT_EQ(submission.LoadInfoTypes(),
              (QStringList{QStringLiteral(" b "), QStringLiteral("a"), QStringLiteral("药物"),
                           QStringLiteral("运动"), QStringLiteral("饮食")}));

    QFile::remove(home.databasePath());
    // Without the file the result is empty; the second call shows no further box.
    EXPECT_FALSE(submission.LoadInfoTypes());
    EXPECT_FALSE(submission.LoadInfoTypes());
    EXPECT_EQ(dialogs.boxes.size(), 1); // said once
}

} // namespace
