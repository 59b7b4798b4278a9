/*
 * Tests AdContent, which on each Timer2 tick compares the picture stamps and the navigation stamp
 * kept in config.ini with the latest ones in ProgramState, and fetches what changed through a
 * DownLoadControl. ContentServer scripts the service: it answers /Nav.htm and /AD/AD_n.JPG, and
 * fails chosen paths with a 404 or a short body. The fixture records matching stamps, old links
 * and old pictures, so a test announces new content by changing only ProgramState. It then calls
 * Timer2_Timer by hand and checks the requested paths, files, settings, status text, DownloadBusy
 * and whether the timer still runs. A further test fetches over HTTPS through ServiceTrust, and
 * the last checks the static helpers.
 */
#include "info/AdContent.h"

#include "accounts/ProgramState.h"
#include "accounts/Settings.h"
#include "download/DownLoadControl.h"
#include "platform/ServiceTrust.h"
#include "support/EventWait.h"
#include "support/HttpsPageServer.h"
#include "support/ScriptedDialogs.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempHome.h"
#include "support/TestAuthority.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace radirivo;
using radirivo::download::test::Answer;
using radirivo::download::test::ScriptedHttpServer;

namespace {

// The filler letter is 'a' + n, so no two pictures share bytes and a file saved under the wrong
// number is caught.
std::string pictureBytes(int n) {
    return "JPEG of picture " + std::to_string(n) + std::string(200, char('a' + n));
}

const std::string navBytes = "<html><body>导航</body></html>";

// The service's content, but for the paths a test makes fail: cut short after ten
// bytes of the announced length, or missing.
class ContentServer {
public:
    std::set<std::string> cutShort;
    std::set<std::string> missing;
    // Each request head goes to answer, which picks the reply by the request path.
    ScriptedHttpServer server{[this](const std::string &head) { return answer(head); }};

    // Returns the request paths in arrival order, so a test can check both what was asked for and
    // how often.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const std::string &request : server.requests())
            out.push_back(download::test::requestPath(request));
        return out;
    }

private:
    Answer answer(const std::string &head) {
        const std::string path = download::test::requestPath(head);
        // Only Nav.htm and the pictureCount picture paths have a body. Any other path stays empty
        // and is answered with 404 below.
        std::string body = path == "/Nav.htm" ? navBytes : std::string();
        for (int n = 0; n < AdContent::pictureCount; ++n) {
            if (path == "/AD/AD_" + std::to_string(n) + ".JPG")
                body = pictureBytes(n);
        }
        // A path listed in missing gets a 404 even when it has content.
        if (body.empty() || missing.count(path))
            return {{download::test::response("HTTP/1.1 404 Not Found", "missing")}};
        // The head announces the full length but only ten bytes follow, so the transfer ends
        // short.
        if (cutShort.count(path))
            return {
                {download::test::head("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(body.size())}) +
                 body.substr(0, 10)}};
        return {{download::test::response("HTTP/1.1 200 OK", body)}};
    }
};

} // namespace

// A program folder whose config.ini records stamps "s0" to "s7" and "nav1", a
// service announcing the same until a test says otherwise, and the refresh
// driven tick by tick.
class AdContentRefresh : public ::testing::Test {
protected:
    // Settings and ProgramState start with the same stamps and links, and every picture file holds
    // old picture, so nothing is new until a test says so.
    void SetUp() override {
        ConfigFilePath = home.file(QStringLiteral("config.ini"));
        ProgramState &state = programState();
        // The refresh takes its base URL from the shared ProgramState, which points here at the
        // scripted server.
        state.ServerBaseUrl = content.server.url("");
        for (int n = 0; n < AdContent::pictureCount; ++n) {
            const auto i = static_cast<size_t>(n);
            WriteSetting("logo", QStringLiteral("ADnum_%1").arg(n), QStringLiteral("s%1").arg(n));
            WriteSetting("logo", QStringLiteral("ADurl_%1").arg(n), QStringLiteral("http://old/%1").arg(n));
            state.LatestAdStamps[i] = QStringLiteral("s%1").arg(n);
            state.LatestAdLinks[i] = QStringLiteral("http://old/%1").arg(n);
            home.write(AdContent::pictureFile(n), "old picture");
        }
        WriteSetting("version", "Nav", "nav1");
        state.LatestNavStamp = QStringLiteral("nav1");
        // dl1 saves into its own temporary folder, away from the home folder whose files the tests
        // check.
        dl1.setSaveLocation(temporary.filePath(QStringLiteral("file1.tmp")));
        // Status texts land in Label16 for the tests to read.
        refresh.showDownloadStatus = [this](const QString &text) { Label16 = text; };
        // The timer is started so that a test can see whether a tick stops it.
        Timer2.start(AdContent::Timer2IntervalMs);
    }
    void TearDown() override {
        // programState is shared between tests, so it goes back to its defaults here.
        programState() = {};
        ConfigFilePath.clear();
    }
    // Only ProgramState changes; the settings keep the old stamp, so picture n now counts as new.
    void announcePicture(int n) {
        const auto i = static_cast<size_t>(n);
        programState().LatestAdStamps[i] = QStringLiteral("new%1").arg(n);
        programState().LatestAdLinks[i] = QStringLiteral("http://new/%1").arg(n);
    }
    QString setting(const QString &section, const QString &key) { return ReadSetting(section, key, {}); }
    std::string file(const QString &name) { return home.read(name).toStdString(); }

    test::TempHome home;
    QTemporaryDir temporary;
    ContentServer content;
    download::DownLoadControl dl1;
    QTimer Timer2;
    // Members are built in declaration order, so home, dl1 and Timer2 already exist when refresh
    // receives them.
    AdContent refresh{programState(), dl1, Timer2, home.path()};
    QString Label16;
};

TEST_F(AdContentRefresh, AllStampsEqualFetchNothingAndStopTheTimer) {
    // Blanks around the navigation stamps do not make it new.
    WriteSetting("version", "Nav", " nav1 ");
    refresh.Timer2_Timer();
    EXPECT_TRUE(content.paths().empty());
    EXPECT_FALSE(Timer2.isActive());
    EXPECT_FALSE(refresh.DownloadBusy());
    // The tick also loads the ad links from the settings into AdLinks.
    EXPECT_EQ(programState().AdLinks[3], "http://old/3") << "the settings were loaded";
}

TEST_F(AdContentRefresh, OnePictureNewIsFetchedAndRecordedThenTheNextTickStops) {
    announcePicture(2);
    refresh.Timer2_Timer();
    EXPECT_EQ(content.paths(), std::vector<std::string>{"/AD/AD_2.JPG"});
    EXPECT_EQ(file("AD_2.JPG"), pictureBytes(2));
    EXPECT_EQ(file("AD_1.JPG"), "old picture");
    EXPECT_EQ(setting("logo", "ADnum_2"), "new2");
    EXPECT_EQ(setting("logo", "ADurl_2"), "http://new/2");
    EXPECT_EQ(refresh.CurrentAdIndex(), 2);
    EXPECT_FALSE(refresh.DownloadBusy());
    // After a successful fetch the new picture is in the home folder and the temporary save file
    // no longer exists.
    EXPECT_FALSE(QFile::exists(dl1.SaveLocation())) << "the temporary file goes";
    // A tick that fetched something keeps the timer running; only a tick with nothing left to
    // fetch stops it.
    EXPECT_TRUE(Timer2.isActive());

    refresh.Timer2_Timer();
    EXPECT_EQ(content.paths().size(), 1u) << "nothing more to fetch";
    EXPECT_FALSE(Timer2.isActive());
}

// Pictures 3 and 7 are both new, but the first tick fetches only 3. Picture 7 comes on the next
// tick, and that tick also stops the timer.
TEST_F(AdContentRefresh, PictureSevenIsFetchedOnlyOnTheTickThatStopsTheTimer) {
    announcePicture(3);
    announcePicture(7);
    refresh.Timer2_Timer();
    EXPECT_EQ(content.paths().back(), "/AD/AD_3.JPG");
    EXPECT_EQ(file("AD_7.JPG"), "old picture");
    EXPECT_TRUE(Timer2.isActive());

    refresh.Timer2_Timer();
    EXPECT_EQ(content.paths().back(), "/AD/AD_7.JPG");
    EXPECT_EQ(file("AD_7.JPG"), pictureBytes(7));
    EXPECT_EQ(setting("logo", "ADnum_7"), "new7");
    EXPECT_FALSE(Timer2.isActive());
}

TEST_F(AdContentRefresh, TheNavigationPageIsRecordedAloneAndAPictureNotFetchedIsTriedAgain) {
    programState().LatestNavStamp = QStringLiteral("nav2");
    announcePicture(0);
    content.missing.insert("/AD/AD_0.JPG");
    refresh.Timer2_Timer();
    EXPECT_EQ(file("Nav.htm"), navBytes);
    EXPECT_EQ(setting("version", "Nav"), "nav2");
    EXPECT_EQ(setting("logo", "ADnum_0"), "s0") << "picture 0 was not fetched, so its stamp stays old";
    // The 404 for the picture is shown as error code 2.
    EXPECT_EQ(Label16, "Error Code - [2] File Doesn't Exist!");
    EXPECT_FALSE(refresh.DownloadBusy()) << "the next tick tries again";

    content.missing.clear();
    refresh.Timer2_Timer();
    // Now that the picture is served, the retry fetches it. Nav.htm, whose stamp was already
    // recorded, is not requested again.
    EXPECT_EQ(content.paths().back(), "/AD/AD_0.JPG");
    const auto paths = content.paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/Nav.htm"), 1) << "the page is fetched once";
    EXPECT_EQ(file("AD_0.JPG"), pictureBytes(0));
    EXPECT_EQ(setting("logo", "ADnum_0"), "new0");
}

TEST_F(AdContentRefresh, AFailedTransferLeavesDownloadBusySetAndTheOldPictureWhole) {
    announcePicture(1);
    announcePicture(4);
    content.cutShort.insert("/AD/AD_1.JPG");
    // Picture 1 arrives short, so its old file and stamp stay, the temporary file is removed, and
    // DownloadBusy stays set.
    refresh.Timer2_Timer();
    EXPECT_TRUE(refresh.DownloadBusy());
    EXPECT_EQ(Label16, "Error Code - [1] Uknown Error!");
    EXPECT_EQ(file("AD_1.JPG"), "old picture") << "a part of the new picture never replaces the old one";
    EXPECT_EQ(setting("logo", "ADnum_1"), "s1");
    EXPECT_FALSE(QFile::exists(dl1.SaveLocation()));

    const size_t asked = content.paths().size();
    // While DownloadBusy is set, later ticks fetch nothing, not even picture 4, yet the timer
    // keeps running.
    refresh.Timer2_Timer();
    refresh.Timer2_Timer();
    EXPECT_EQ(content.paths().size(), asked) << "nothing more is fetched in this run";
    EXPECT_EQ(file("AD_4.JPG"), "old picture");
    EXPECT_TRUE(Timer2.isActive());
}

// The service behind https under a clinic's own authority. Until the program
// trusts that authority the refresh fails on every tick, and the user is told
// once what is wrong; once it does, the picture comes through dl1.
TEST(AdContent, PicturesComeOverHttpsThroughTheServiceTrustAndACertificateFaultIsSaidOnce) {
    test::TempHome home;
    ConfigFilePath = home.file(QStringLiteral("config.ini"));
    test::TestAuthority authority;
    test::HttpsPageServer service(authority.issue({QStringLiteral("IP:127.0.0.1")}));
    service.setPage("/AD/AD_2.JPG", pictureBytes(2), "image/jpeg");
    ProgramState &state = programState();
    state.ServerBaseUrl = service.baseUrl();
    state.LatestAdStamps[2] = QStringLiteral("new2");
    home.write(AdContent::pictureFile(2), "old picture");
    // ServiceTrust is told which service, by base URL, it vouches for.
    ServiceTrust::program().setService(QUrl(service.baseUrl()));
    test::ScriptedDialogs dialogs;
    // The notice starts from forget() and reports through the scripted dialogs, so the test can
    // count its boxes.
    CertificateNotice::program().forget();
    CertificateNotice::program().setDialogs(&dialogs);
    QTemporaryDir temporary;
    download::DownLoadControl dl1;
    dl1.setSaveLocation(temporary.filePath(QStringLiteral("file1.tmp")));
    QTimer Timer2;
    AdContent refresh(state, dl1, Timer2, home.path());

    // Both ticks run before the authority is trusted. Both fail, yet only one box may appear.
    refresh.Timer2_Timer();
    refresh.Timer2_Timer();
    // The box arrives through the event loop, so the test waits for it, then processes pending
    // events so that a second box would also be counted.
    EXPECT_TRUE(test::waitForEvents([&] { return !dialogs.boxes.isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_TRUE(dialogs.last().text.contains(service.baseUrl())) << dialogs.last().text.toStdString();
    EXPECT_EQ(home.read(AdContent::pictureFile(2)), "old picture");
    // The service counted no request, and the old picture stayed in place.
    EXPECT_EQ(service.requests(), 0);

    QString why;
    // Once the authority's CA file is loaded, the next tick's fetch through dl1 succeeds.
    ASSERT_TRUE(ServiceTrust::program().loadAuthorities(authority.caFile(), &why)) << why.toStdString();
    refresh.Timer2_Timer();
    EXPECT_EQ(home.read(AdContent::pictureFile(2)).toStdString(), pictureBytes(2));
    EXPECT_EQ(ReadSetting("logo", "ADnum_2", {}), "new2");

    // The global notice, trust and state are reset so that later tests start without this test's
    // authority or service.
    CertificateNotice::program().setDialogs(nullptr);
    CertificateNotice::program().forget();
    ServiceTrust::program().setService({});
    ServiceTrust::program().setAuthorities({});
    programState() = {};
    ConfigFilePath.clear();
}

// bannerLink keeps a non-blank link. A blank or all-space link falls back to the base plus
// /Nav.htm.
TEST(AdContent, BannerLinksAndStatusTexts) {
    const QString base = QStringLiteral("http://service.example");
    EXPECT_EQ(AdContent::bannerLink("http://a/b", base), "http://a/b");
    for (const QString &blank : {QString(), QStringLiteral("   ")})
        EXPECT_EQ(AdContent::bannerLink(blank, base), "http://service.example/Nav.htm");
    EXPECT_EQ(AdContent::pictureFile(6), "AD_6.JPG");

    // Codes 1 to 6, 401 and 403 each map to a fixed text.
    const std::map<qint32, QString> texts = {
        {1, "Error Code - [1] Uknown Error!"},
        {2, "Error Code - [2] File Doesn't Exist!"},
        {3, "Error Code - [3] Server Timed Out!"},
        {4, "Error Code - [4] Download Was Cancelled By User!"},
        {5, "Error Code - [5] No Connection Present!"},
        {6, "Error Code - [6] Internal Server Error!"},
        {401, "Error Code - [401] Unauthorized Access!"},
        {403, "Error Code - [403] Access Denied!"},
    };
    for (const auto &[code, text] : texts)
        EXPECT_EQ(AdContent::DLECodeText(code), text) << code;
    // Any other code, such as 0, 7, 404 or 500, gives no text.
    for (qint32 other : {0, 7, 404, 500})
        EXPECT_FALSE(AdContent::DLECodeText(other)) << other;
}
