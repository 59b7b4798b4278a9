/*
 * Drives the download control against scripted loopback servers and checks the exact sequence of
 * events it raises, as recorded by EventLog, along with the files it leaves behind. The fixture
 * freezes the clock and wires in scripted prompts and a target file in a temporary folder. Each
 * server answers every request through a lambda returning Answer parts, so a test can cut a body
 * short, stall it, delay the headers or honour ranges. DownLoad reads the body of the answer that
 * GetFileInformation opened, with no second request, which is why tests fetch before transferring
 * and why TransferCallsFromInsideAnEventAreIgnored counts a single request.
 */
#include "download/DownLoadControl.h"
#include "download/PropertyBag.h"
#include "download/TransferText.h"
#include "support/EventLog.h"
#include "support/HttpsPageServer.h"
#include "support/ScriptedHttpServer.h"
#include "support/ScriptedPrompts.h"
#include "support/TestAuthority.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace dl = radirivo::download;
using namespace radirivo::download::test;

namespace {

// Events are matched as the log's Name(argument) texts; %1 is filled with the path of the file
// being written.
const QString kOpened = QStringLiteral("StatusChange(Opening %1 For DATA Input.)");
// These are the three statuses of a successful GetFileInformation, in order. Tests slice them to
// check answers that stop after the first two.
const QStringList kInformationComplete = {
    QStringLiteral("StatusChange(Initiating Connection.)"),
    QStringLiteral("StatusChange(Connection Accepted, Retrieving File Information.)"),
    QStringLiteral("StatusChange(Retrieving File Information Complete!)"),
};
const QStringList kFinished = {QStringLiteral("DLComplete()"),
                               QStringLiteral("StatusChange(Download Successful!)")};
// This is the common result of any answer the control could not read: an error page, a missing or
// unusable length, a refused connection or a failed certificate. It always carries code 3.
const QStringList kHeaderFailure = {QStringLiteral("DLError(Error Reading File Headers.)"),
                                    QStringLiteral("StatusChange(Error Reading File Headers!)"),
                                    QStringLiteral("DLECode(3)")};

// DownLoad or DLResume with no usable answer, or a transfer that breaks partway, reports code 1
// and names the address.
QStringList downloadFailure(const QString &url) {
    return {QStringLiteral("DLError(Error Downloading File from : %1)").arg(url),
            QStringLiteral("StatusChange(Download Aborted Due To Error In Download!)"),
            QStringLiteral("DLECode(1)")};
}

// Serves files by path as HTTP/1.1, honouring "Range: bytes=N-" with a 206.
std::function<Answer(const std::string &)> servingFiles(std::map<std::string, std::string> files) {
    return [files = std::move(files)](const std::string &request) -> Answer {
        const auto it = files.find(requestPath(request));
        if (it == files.end())
            return {{response("HTTP/1.1 404 Not Found", "missing")}};
        const std::string &body = it->second;
        // For "Range: bytes=6000-" on a 10000-byte body, this answers 206 with bytes 6000 to 9999
        // and Content-Range "bytes 6000-9999/10000".
        if (const auto from = rangeStart(request)) {
            const auto start = static_cast<size_t>(*from);
            return {{response("HTTP/1.1 206 Partial Content", body.substr(start),
                              {"Content-Range: bytes " + std::to_string(start) + "-" +
                               std::to_string(body.size() - 1) + "/" + std::to_string(body.size())})}};
        }
        return {{response("HTTP/1.1 200 OK", body, {"Accept-Ranges: bytes"})}};
    };
}

// A 200 answer that sends the first bytes of body at once and the rest after pauseMs.
Answer inTwoParts(const std::string &body, size_t first, int pauseMs) {
    // The head declares the full length, so a reader that has only the first part keeps waiting
    // for the rest. A long pause therefore models a stalled body, such as 2000 of 4000 bytes
    // followed by a 20000 ms gap.
    return {
        {head("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(body.size())}) + body.substr(0, first)},
        {body.substr(first), pauseMs}};
}

std::string readFile(const QString &path) {
    QFile file(path);
    // A missing file reads as "<missing>", which no body in these tests equals, so a test can
    // compare absence the same way it compares content.
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

void writeFile(const QString &path, const std::string &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Answers the control's connectivity query with one fixed state, so a test chooses online or
// offline whatever the host's network is.
class FixedConnection : public dl::ConnectionQuery {
public:
    explicit FixedConnection(dl::Connectivity state) : state_(state) {}
    dl::Connectivity query() const override { return state_; }

private:
    dl::Connectivity state_;
};

} // namespace

// A control writing into a fresh folder, with scripted boxes and a clock that stands
// still: every transfer has taken one second, so the rate equals the bytes received.
class DownLoadControl : public ::testing::Test {
protected:
    // The clock lambda reads the member now on each call. Because no test moves it, the rate
    // always equals the bytes received.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        control.setPrompts(&prompts);
        control.setClock([this] { return now; });
        control.setSaveLocation(target);
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    void fetch(const QString &url) {
        control.setURL(url);
        control.GetFileInformation();
    }

    QTemporaryDir dir;
    // This is declared after dir, so dir is constructed first and filePath resolves inside a
    // folder that already exists.
    QString target = dir.filePath(QStringLiteral("file1.tmp"));
    ScriptedPrompts prompts;
    double now = 100;
    dl::DownLoadControl control;
    // This is declared after control, so it is constructed after the control it watches and
    // destroyed before it.
    EventLog log{control};
};

TEST_F(DownLoadControl, DownloadsTheBodyReportingEachPassInOrder) {
    const std::string body = bodyOf(5000);
    ScriptedHttpServer server(servingFiles({{"/data.bin", body}}));
    writeFile(target, std::string(9000, 'x')); // replaced, not overwritten in place

    fetch(server.url("/data.bin"));
    EXPECT_EQ(log.all, kInformationComplete);
    EXPECT_EQ(control.FileSize(), 5000);
    EXPECT_TRUE(control.FileExists());
    EXPECT_TRUE(control.ResumeSupported());
    EXPECT_TRUE(control.AResume());

    log.clear();
    control.DownLoad();
    // The per-pass progress events are left out of milestones; the expectation is only opening,
    // then the two finishing events.
    EXPECT_EQ(log.milestones(), QStringList{kOpened.arg(target)} + kFinished);
    EXPECT_EQ(readFile(target), body);
    EXPECT_FALSE(control.InDL());

    // Between opening and completing: passes of Rate, TimeLeft, RecievedBytes, Percent
    // and the receiving status, each pass at most CHUNK bytes, the last one empty.
    const QStringList passes = log.all.mid(1, log.all.size() - 3);
    // Taking mid(1, size - 3) dropped the opening event and the two finishing events, so what
    // remains must be whole passes of five events.
    ASSERT_EQ(passes.size() % 5, 0);
    for (qsizetype i = 0; i < passes.size(); i += 5) {
        EXPECT_TRUE(passes[i].startsWith(QLatin1String("Rate(")));
        EXPECT_TRUE(passes[i + 1].startsWith(QLatin1String("TimeLeft(")));
        EXPECT_TRUE(passes[i + 2].startsWith(QLatin1String("RecievedBytes(")));
        EXPECT_TRUE(passes[i + 3].startsWith(QLatin1String("Percent(")));
        EXPECT_EQ(passes[i + 4], QStringLiteral("StatusChange(Recieving File, Inputting DATA to File.)"));
    }
    // No pass may move the count backwards or add more than CHUNK bytes, which is 1024 by default.
    const QStringList received = log.argumentsOf(QStringLiteral("RecievedBytes"));
    int before = 0;
    for (const QString &r : received) {
        EXPECT_GE(r.toInt() - before, 0);
        EXPECT_LE(r.toInt() - before, 1024);
        before = r.toInt();
    }
    // Passes of at most 1024 bytes need at least five passes to carry 5000 bytes (5000 / 1024
    // rounds up to 5). The final empty pass repeats 5000, so there are six or more reports and the
    // last two are equal.
    ASSERT_GE(received.size(), 6);
    EXPECT_EQ(received.last(), QStringLiteral("5000"));
    EXPECT_EQ(received[received.size() - 2], QStringLiteral("5000"));
    EXPECT_EQ(log.argumentsOf(QStringLiteral("Percent")).last(), QStringLiteral("100"));
    // With the clock still, the rate is 5000 bytes over one second, and 5000 / 1024 ≈ 4.88 KB/S.
    EXPECT_EQ(log.argumentsOf(QStringLiteral("Rate")).last(), QStringLiteral("4.88 KB/S"));
    EXPECT_EQ(log.argumentsOf(QStringLiteral("TimeLeft")).last(), QStringLiteral("0 sec"));
}

TEST_F(DownLoadControl, GetFileInformationReportsEachKindOfAnswer) {
    const std::string movedBody = bodyOf(1234);
    // One server answers every case by path. /prime answers 200 with 77 bytes, so each row starts
    // from a known size and a successful answer.
    ScriptedHttpServer server([&](const std::string &request) -> Answer {
        const std::string p = requestPath(request);
        if (p == "/prime")
            return {{response("HTTP/1.1 200 OK", bodyOf(77))}};
        if (p == "/401")
            return {
                {response("HTTP/1.1 401 Unauthorized", "no", {"WWW-Authenticate: Basic realm=\"files\""})}};
        if (p == "/403")
            return {{response("HTTP/1.1 403 Forbidden", "no")}};
        if (p == "/500")
            return {{response("HTTP/1.1 500 Internal Server Error", "error page")}};
        if (p == "/no-length")
            return {{head("HTTP/1.1 200 OK", {}) + "a body of unknown length"}};
        if (p == "/bad-length")
            return {{head("HTTP/1.1 200 OK", {"Content-Length: abc"}) + "abc"}};
        if (p == "/huge-length")
            return {{head("HTTP/1.1 200 OK", {"Content-Length: 4294967296"}) + "abc"}};
        if (p == "/moved")
            return {{response("HTTP/1.1 302 Found", "", {"Location: /moved-to"})}};
        if (p == "/moved-to")
            return {{response("HTTP/1.1 200 OK", movedBody)}};
        return {{response("HTTP/1.1 404 Not Found", "missing")}};
    });
    // Nothing is expected to listen on loopback port 1, so this address gives a failed connection
    // rather than any HTTP answer.
    const QString refused = QStringLiteral("http://127.0.0.1:1/nothing-listens-here");
    // Every row's events begin with the first two information statuses; row.after lists the events
    // that follow them.
    const QStringList accepted = kInformationComplete.mid(0, 2);
    const struct {
        QString url;
        QStringList after; // events after the connection was accepted
        bool fileExists;
        qint32 fileSize;
        bool resumeSupported;
    } cases[] = {
        {server.url("/401"),
         {QStringLiteral("StatusChange(Unauthorized Access, Download Terminated!)"),
          QStringLiteral("DLECode(401)"), QStringLiteral("DLError(Unauthorized Access!)")},
         true,
         0,
         false},
        {server.url("/403"),
         {QStringLiteral("StatusChange(Access Denied, Download Terminated!)"), QStringLiteral("DLECode(403)"),
          QStringLiteral("DLError(Access Denied!)")},
         true,
         0,
         false},
        {server.url("/404"), {QStringLiteral("DLECode(2)")}, false, 0, true},
        // An error page is not the file: refused like a missing one, reported as a header failure.
        {server.url("/500"), kHeaderFailure, false, 0, true},
        // Without a usable length the size stays as the last answer left it.
        {server.url("/no-length"), kHeaderFailure, true, 77, true},
        {server.url("/bad-length"), kHeaderFailure, true, 77, true},
        {server.url("/huge-length"), kHeaderFailure, true, 77, true},
        {refused, kHeaderFailure, true, 77, true},
        {server.url("/moved"), kInformationComplete.mid(2), true, 1234, true},
    };
    // Priming before each row means the values checked afterwards show only what this answer
    // changed. For example, the size stays 77 when the length is missing, unparsable or
    // 4294967296, which is 2^32 and too large for the qint32 size.
    for (const auto &row : cases) {
        SCOPED_TRACE(row.url.toStdString());
        fetch(server.url("/prime"));
        ASSERT_EQ(control.FileSize(), 77);
        log.clear();
        // The /moved row follows the 302 to /moved-to, so its size becomes that body's 1234.
        fetch(row.url);
        EXPECT_EQ(log.all, accepted + row.after);
        EXPECT_EQ(control.FileExists(), row.fileExists);
        EXPECT_EQ(control.FileSize(), row.fileSize);
        EXPECT_EQ(control.ResumeSupported(), row.resumeSupported);
    }
}

TEST_F(DownLoadControl, DownLoadAfterARefusalWritesNothing) {
    // With no files, the information request gets a 404, so DownLoad has no answer to read. It
    // reports code 1 and leaves the existing target untouched.
    ScriptedHttpServer server(servingFiles({}));
    writeFile(target, "keep me");
    fetch(server.url("/missing"));
    log.clear();
    control.DownLoad();
    EXPECT_EQ(log.all, downloadFailure(server.url("/missing")));
    EXPECT_EQ(readFile(target), "keep me");
    EXPECT_FALSE(control.InDL());
}

// An https address is fetched through the authorities the host names. Without
// them the certificate is never passed over: the control says why, fails as for
// any answer it could not read, and writes nothing.
TEST_F(DownLoadControl, AnHttpsAddressIsFetchedOnlyThroughTheAuthoritiesTheHostTrusts) {
    radirivo::test::TestAuthority authority;
    radirivo::test::HttpsPageServer server(authority.issue({QStringLiteral("IP:127.0.0.1")}));
    const std::string body = bodyOf(5000);
    server.setPage("/AD/AD_1.JPG", body, "image/jpeg");
    const QString url = server.baseUrl() + QStringLiteral("/AD/AD_1.JPG");
    QList<QSslError> errors;
    QObject::connect(&control, &dl::DownLoadControl::SecureConnectionFailed,
                     [&errors](const QUrl &, const QList<QSslError> &e) { errors = e; });

    writeFile(target, "keep me");
    fetch(url);
    // SecureConnectionFailed arrives between the first two statuses, and the failure is then
    // reported as an unreadable header.
    EXPECT_EQ(log.all,
              QStringList({kInformationComplete[0], QStringLiteral("SecureConnectionFailed(%1)").arg(url),
                           kInformationComplete[1]}) +
                  kHeaderFailure);
    EXPECT_FALSE(errors.isEmpty());
    for (const QSslError &e : errors)
        EXPECT_NE(e.error(), QSslError::HostNameMismatch) << "only the authority is unknown";
    log.clear();
    control.DownLoad();
    EXPECT_EQ(log.all, downloadFailure(url));
    EXPECT_EQ(readFile(target), "keep me");
    // The server counts no request at all while its authority is untrusted.
    EXPECT_EQ(server.requests(), 0);

    // Adding the test authority's CA file to the default configuration lets the same address
    // succeed.
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.setCaCertificates(QSslCertificate::fromPath(authority.caFile()));
    control.setSslConfiguration(trusting);
    log.clear();
    fetch(url);
    EXPECT_EQ(log.all, kInformationComplete);
    EXPECT_EQ(control.FileSize(), 5000);
    control.DownLoad();
    EXPECT_EQ(readFile(target), body);
    // mid(3) skips the three information statuses of the second fetch, because log.clear() ran
    // before that fetch.
    EXPECT_EQ(log.milestones().mid(3), QStringList{kOpened.arg(target)} + kFinished);
}

TEST_F(DownLoadControl, ABodyCutShortIsAnErrorAndResumeAppendsExactlyTheMissingBytes) {
    const std::string body = bodyOf(10000);
    int requests = 0;
    ScriptedHttpServer server([&](const std::string &request) -> Answer {
        if (++requests == 1) // the connection drops after 6000 of 10000 bytes
            return {{head("HTTP/1.1 200 OK", {"Content-Length: 10000"}) + body.substr(0, 6000)}};
        // Every request after the first falls back to the range-aware file server.
        return servingFiles({{"/data.bin", body}})(request);
    });
    fetch(server.url("/data.bin"));
    log.clear();
    control.DownLoad();
    EXPECT_EQ(log.milestones(), QStringList{kOpened.arg(target)} + downloadFailure(server.url("/data.bin")));
    EXPECT_EQ(readFile(target), body.substr(0, 6000));
    // After the break, the transfer is still marked in progress and the 6000 bytes stay in the
    // target.
    EXPECT_TRUE(control.InDL());

    log.clear();
    control.DLResume();
    ASSERT_EQ(server.requests().size(), 2u);
    // Resume asks from the 6000 bytes already on disk, so only the remaining 4000 are sent.
    EXPECT_EQ(rangeStart(server.requests()[1]), 6000);
    EXPECT_EQ(log.milestones(), QStringList{kOpened.arg(target)} + kFinished);
    EXPECT_EQ(readFile(target), body);
    EXPECT_EQ(log.argumentsOf(QStringLiteral("RecievedBytes")).last(), QStringLiteral("10000"));
    EXPECT_EQ(log.argumentsOf(QStringLiteral("Percent")).last(), QStringLiteral("100"));
    // The rate counts this request's bytes; the time left, what the file still lacks.
    const int first = log.argumentsOf(QStringLiteral("RecievedBytes")).first().toInt();
    // The first resumed report counts the 6000 bytes from before, but the rate counts only this
    // request's bytes. For example, a first report of 7024 gives a rate of 1024, and (10000 -
    // 7024) / 1024 ≈ 2.9 seconds left.
    const float rate = static_cast<float>(first - 6000);
    EXPECT_EQ(log.argumentsOf(QStringLiteral("Rate")).first(), dl::speedText(rate));
    EXPECT_EQ(log.argumentsOf(QStringLiteral("TimeLeft")).first(), dl::timeText((10000.0f - first) / rate));
}

TEST_F(DownLoadControl, DLResumeRefusesWithoutAPartialFileOrWhereTheServerSendsTheWholeFile) {
    const std::string body = bodyOf(3000);
    // An HTTP/1.0 server that knows nothing of ranges.
    ScriptedHttpServer server(
        [&](const std::string &) -> Answer { return {{response("HTTP/1.0 200 OK", body)}}; });
    control.setURL(server.url("/data.bin"));

    // The fresh folder has no partial target yet, so resume fails with code 6 before any request
    // is sent.
    control.DLResume();
    EXPECT_EQ(log.all,
              (QStringList{QStringLiteral("DLError(Resume File Not Found!)"), QStringLiteral("DLECode(6)"),
                           QStringLiteral("StatusChange(Resume File Not Found, Aborting Download!)")}));
    const QStringList notSupported = {
        QStringLiteral("DLError(Resume Not Supported!)"), QStringLiteral("DLECode(7)"),
        QStringLiteral("StatusChange(Resume NotSupported, Aborting Download!)")};
    writeFile(target, body.substr(0, 1000));
    log.clear();
    control.DLResume(); // no answer has said it can resume
    EXPECT_EQ(log.all, notSupported);
    EXPECT_TRUE(server.requests().empty());

    // This is the first request; its plain 200 answer is what lets the next DLResume go as far as
    // asking for a range.
    control.GetFileInformation();
    log.clear();
    control.DLResume();
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(rangeStart(server.requests()[1]), 1000);
    // The server answered the range request with a plain 200 of the whole file. Resume is
    // therefore refused with code 7, and the 1000 bytes on disk are kept as they were.
    EXPECT_EQ(log.all, notSupported);
    EXPECT_EQ(readFile(target), body.substr(0, 1000));
}

TEST_F(DownLoadControl, OneByteReadsInTheMiddleDoNotEndTheBody) {
    const std::string body = bodyOf(300);
    ScriptedHttpServer server([&](const std::string &) { return inTwoParts(body, 1, 150); });
    // With CHUNK at 1, each pass reads one byte. The one-byte first part followed by a 150 ms gap
    // produces a short read in the middle of the body, which must not be taken as its end.
    control.setCHUNK(1);
    fetch(server.url("/data.bin"));
    control.DownLoad();
    EXPECT_EQ(readFile(target), body);
    EXPECT_EQ(log.milestones().mid(3), QStringList{kOpened.arg(target)} + kFinished);
    // 300 one-byte passes plus the final empty pass give 301 reports.
    EXPECT_EQ(log.argumentsOf(QStringLiteral("RecievedBytes")).size(), 301); // one byte a pass, then the end
}

TEST_F(DownLoadControl, ABodyThatStallsEndsWithCodeOneAfterTheRequestTimeout) {
    const std::string body = bodyOf(4000);
    ScriptedHttpServer server([&](const std::string &) { return inTwoParts(body, 2000, 20000); });
    // The 300 ms request timeout ends the wait long before the 20000 ms pause, so the whole call
    // is bounded at 5000 ms.
    control.setRequestTimeout(300);
    fetch(server.url("/data.bin"));
    log.clear();
    QElapsedTimer took;
    took.start();
    control.DownLoad();
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_EQ(log.milestones(), QStringList{kOpened.arg(target)} + downloadFailure(server.url("/data.bin")));
    // The 2000 bytes that arrived before the stall stay in the target.
    EXPECT_EQ(readFile(target), body.substr(0, 2000));
}

TEST_F(DownLoadControl, CancelDuringTheHeaderWaitTakesEffectOnceTheHeadersArrive) {
    ScriptedHttpServer server([](const std::string &) -> Answer {
        // The 300 ms delay before the answer holds the headers back past the 50 ms cancel timer.
        return {{response("HTTP/1.1 200 OK", bodyOf(100)), 300}};
    });
    // The timer fires from the event loop while GetFileInformation is still waiting. The cancel is
    // only acted on once the headers arrive, and then raises code 4.
    QTimer::singleShot(50, &control, [this] { control.Cancel(); });
    fetch(server.url("/data.bin"));
    // This path reports lowercase "cancelled.", while the stalled transfer below reports
    // "Cancelled."; both texts are matched exactly.
    EXPECT_EQ(log.all,
              (QStringList{QStringLiteral("StatusChange(Initiating Connection.)"),
                           QStringLiteral("StatusChange(Cancelling..)"),
                           QStringLiteral("StatusChange(Connection Accepted, Retrieving File Information.)"),
                           QStringLiteral("DLECode(4)"), QStringLiteral("StatusChange(cancelled.)")}));
    // Once the cancel has been acted on, its flag is clear again.
    EXPECT_FALSE(control.CCancel());
    log.clear();
    control.DownLoad(); // the cancelled answer is gone
    EXPECT_EQ(log.all, downloadFailure(server.url("/data.bin")));
    EXPECT_EQ(readFile(target), "<missing>");
}

TEST_F(DownLoadControl, CancelEndsAStalledTransferAtOnceKeepingWhatArrived) {
    const std::string body = bodyOf(3000);
    ScriptedHttpServer server([&](const std::string &) { return inTwoParts(body, 1000, 20000); });
    fetch(server.url("/data.bin"));
    // Each received report schedules a cancel 50 ms later. The first one fires while the body is
    // stalled at 1000 bytes, long before the 20000 ms pause ends.
    QObject::connect(&control, &dl::DownLoadControl::RecievedBytes, &control,
                     [this] { QTimer::singleShot(50, &control, [this] { control.Cancel(); }); });
    log.clear();
    QElapsedTimer took;
    took.start();
    control.DownLoad();
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_EQ(log.milestones(),
              (QStringList{kOpened.arg(target), QStringLiteral("StatusChange(Cancelling..)"),
                           QStringLiteral("DLECode(4)"), QStringLiteral("StatusChange(Cancelled.)")}));
    EXPECT_EQ(readFile(target), body.substr(0, 1000));
    // The cancel leaves the transfer marked in progress and keeps the partial file, but it clears
    // the cancel flag.
    EXPECT_TRUE(control.InDL());
    EXPECT_FALSE(control.CCancel());
}

TEST_F(DownLoadControl, PauseHoldsTheTransferWhileTheHostKeepsRunning) {
    const std::string body = bodyOf(3000);
    ScriptedHttpServer server(servingFiles({{"/data.bin", body}}));
    fetch(server.url("/data.bin"));
    bool paused = false;
    // Only the first Percent event pauses, so the pause lands in the first pass; a 350 ms timer
    // then unpauses.
    QObject::connect(&control, &dl::DownLoadControl::Percent, &control, [&] {
        if (paused)
            return;
        paused = true;
        control.Pause(true);
        QTimer::singleShot(350, &control, [this] { control.Pause(false); });
    });
    int ticks = 0;
    // A host timer ticking every 10 ms counts ticks while the control is paused. More than 10
    // ticks in about 350 ms shows that DownLoad keeps the event loop running while it holds.
    QTimer host;
    QObject::connect(&host, &QTimer::timeout, [&] { ticks += control.CPause() ? 1 : 0; });
    host.start(10);
    log.clear();
    control.DownLoad();
    EXPECT_EQ(readFile(target), body);
    EXPECT_GT(ticks, 10);
    EXPECT_FALSE(control.CPause());
    const QStringList m = log.milestones();
    const QString pausedText = QStringLiteral("StatusChange(Paused.)");
    // Every milestone between opening and "Unpausing" must be "Paused.", with at least two of
    // them, so the held pass repeats its status while it waits. The expected index of 6 for the
    // first "Paused." is the opening event plus one full five-event pass.
    const qsizetype unpausing = m.indexOf(QStringLiteral("StatusChange(Unpausing)"));
    ASSERT_GT(unpausing, 1);
    EXPECT_GE(m.mid(1, unpausing - 1).count(pausedText), 2);
    EXPECT_EQ(m.mid(1, unpausing - 1).count(pausedText), unpausing - 1);
    // The pass that was woken still says so once, then the transfer goes on.
    EXPECT_EQ(m.mid(unpausing + 1), QStringList{pausedText} + kFinished);
    // Pause(True) raised nothing itself: the first pass completed before any "Paused.".
    EXPECT_EQ(log.all.indexOf(pausedText), 6);
}

TEST_F(DownLoadControl, CancelAndPauseOnlySetTheirFlagsAndAPendingCancelStopsTheTransferCalls) {
    // Pause(true) only sets the flag, while each Pause(false) reports "Unpausing" even when
    // nothing was paused.
    control.Pause(true);
    EXPECT_TRUE(log.all.isEmpty());
    EXPECT_TRUE(control.CPause());
    control.Pause(false);
    control.Pause(false);
    EXPECT_EQ(log.all, (QStringList{QStringLiteral("StatusChange(Unpausing)"),
                                    QStringLiteral("StatusChange(Unpausing)")}));

    log.clear();
    control.Cancel();
    EXPECT_TRUE(control.CCancel());
    // With a cancel pending, DownLoad and DLResume return without raising anything and leave the
    // flag set.
    control.DownLoad();
    control.DLResume();
    EXPECT_EQ(log.all, QStringList{QStringLiteral("StatusChange(Cancelling..)")});
    EXPECT_TRUE(control.CCancel());

    ScriptedHttpServer server(servingFiles({{"/data.bin", "abc"}}));
    fetch(server.url("/data.bin")); // clears the pending cancel before it starts
    EXPECT_FALSE(control.CCancel());
    EXPECT_EQ(control.FileSize(), 3);
}

TEST_F(DownLoadControl, OnlineCheckReportsTheConnectionAndRefusesWithoutOne) {
    ScriptedHttpServer server(servingFiles({{"/data.bin", "abc"}}));
    const QStringList noConnection = {
        QStringLiteral("DLECode(5)"), QStringLiteral("DLError(No Connection Found!)"),
        QStringLiteral("StatusChange(Download aborted, no connection present!)")};
    control.setOnlineCheck(true);
    control.setURL(server.url("/data.bin"));

    control.DownLoad(); // Connected starts false
    EXPECT_EQ(log.all, noConnection);

    // In the offline state the control refuses before sending any request and shows the user the
    // message box checked below.
    const FixedConnection offline({false, 0});
    control.setConnectionQuery(&offline);
    log.clear();
    control.GetFileInformation();
    EXPECT_EQ(log.all, noConnection);
    EXPECT_EQ(prompts.shown,
              QStringList{QStringLiteral("message||You are not currently connected to the internet!\n"
                                         "The download will be aborted!")});
    EXPECT_FALSE(control.Connected());
    EXPECT_TRUE(server.requests().empty());

    // The LAN and proxy flags are each reported as their own ConnectionState, ahead of the
    // information statuses.
    const FixedConnection online({true, dl::Connectivity::Lan | dl::Connectivity::Proxy});
    control.setConnectionQuery(&online);
    log.clear();
    control.GetFileInformation();
    EXPECT_EQ(log.all, (QStringList{QStringLiteral("ConnectionState(Connected Via LAN.)"),
                                    QStringLiteral("ConnectionState(Connected Through A Proxy.)")} +
                        kInformationComplete));
    EXPECT_TRUE(control.Connected());
    control.DownLoad();
    EXPECT_EQ(readFile(target), "abc");
}

TEST_F(DownLoadControl, AnExistingTargetIsReplacedOnlyAsTheUserAnswers) {
    const std::string body = bodyOf(500);
    const std::string old(2000, 'o'); // longer than the body, so a stale tail would show
    ScriptedHttpServer server(servingFiles({{"/data.bin", body}}));
    const QString other = path(QStringLiteral("other.bin"));
    const QString overwrite =
        QStringLiteral("yesno|Overwrite?|Would you like to overwrite the file at: %1 ?").arg(target);
    const QString newName =
        QStringLiteral(
            "input|New File...|Please type in a new file path and name.\nExample: C:\\File2.txt|%1")
            .arg(target);
    const QString noFile = QStringLiteral("message|Error!|You didn't specify a file!");
    const QString tryAgain = QStringLiteral(
        "yesno|Try Again?|You typed in the same file! Would you like type in a different file?");
    // Each row scripts the yes/no answers and the typed names. It then states the boxes shown, as
    // kind|title|text with the default text for input boxes, where the body lands, and what the
    // target holds afterwards.
    const struct {
        const char *name;
        std::deque<bool> yesNo;
        std::deque<std::optional<QString>> inputs;
        QStringList shown;
        QString written; // where the body lands; empty when nowhere
        std::string targetAfter;
    } cases[] = {
        {"yes replaces it", {true}, {}, {overwrite}, target, body},
        {"a blank name, then the same, then another",
         {false, true},
         {QStringLiteral(" "), target, other},
         {overwrite, newName, noFile, newName, tryAgain, newName},
         other,
         old},
        // Keeping the same name writes the file afresh, with no tail of the old one.
        {"the same name kept", {false, false}, {target}, {overwrite, newName, tryAgain}, target, body},
        {"the name box cancelled", {false}, {std::nullopt}, {overwrite, newName}, QString(), old},
    };
    // With PromptOverwrite on, an existing target raises the overwrite question before anything is
    // written.
    control.setPromptOverwrite(true);
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Each row puts the long old file back and removes other, so no row sees another row's
        // files.
        writeFile(target, old);
        QFile::remove(other);
        prompts.shown.clear();
        prompts.yesNo = row.yesNo;
        prompts.inputs = row.inputs;
        fetch(server.url("/data.bin"));
        log.clear();
        control.DownLoad();
        EXPECT_EQ(prompts.shown, row.shown);
        EXPECT_EQ(readFile(target), row.targetAfter);
        // Cancelling the name box ends the download as cancelled with code 4 and writes neither
        // file.
        if (row.written.isEmpty()) {
            EXPECT_EQ(log.all, (QStringList{QStringLiteral("DLECode(4)"),
                                            QStringLiteral("StatusChange(Cancelled.)")}));
            EXPECT_EQ(readFile(other), "<missing>");
        } else {
            EXPECT_EQ(readFile(row.written), body);
            EXPECT_EQ(log.milestones(), QStringList{kOpened.arg(row.written)} + kFinished);
        }
    }
}

TEST_F(DownLoadControl, KeepTypeGivesTheTargetTheAddressExtension) {
    ScriptedHttpServer server(servingFiles({{"/AD/AD_1.JPG", "jpeg bytes"}}));
    control.setKeepType(true);
    fetch(server.url("/AD/AD_1.JPG"));
    control.DownLoad();
    // KeepType replaces the target's .tmp extension with the address's JPG, so the body lands in
    // file1.JPG and the .tmp target never appears.
    EXPECT_EQ(readFile(path(QStringLiteral("file1.JPG"))), "jpeg bytes");
    EXPECT_EQ(readFile(target), "<missing>");

    // An address too short to take an extension from fails the transfer.
    fetch(server.url("/AD/AD_1.JPG"));
    // The fetch leaves a good answer ready, so the failure below comes from this short address
    // alone.
    control.setURL(QStringLiteral("a.jpg"));
    log.clear();
    control.DownLoad();
    EXPECT_EQ(log.all, downloadFailure(QStringLiteral("a.jpg")));
}

TEST_F(DownLoadControl, AnEmptyBodyFailsItsFirstProgressReport) {
    ScriptedHttpServer server(servingFiles({{"/empty", ""}}));
    fetch(server.url("/empty"));
    EXPECT_EQ(control.FileSize(), 0);
    log.clear();
    control.DownLoad();
    // A zero-length body opens the target and then reports code 1, with no progress pass logged in
    // between.
    EXPECT_EQ(log.all, QStringList{kOpened.arg(target)} + downloadFailure(server.url("/empty")));
}

TEST_F(DownLoadControl, TransferCallsFromInsideAnEventAreIgnored) {
    const std::string body = bodyOf(4000);
    ScriptedHttpServer server(servingFiles({{"/data.bin", body}, {"/other", "other"}}));
    fetch(server.url("/data.bin"));
    int nested = 0;
    // The first received report tries to start GetFileInformation and DLResume on another address.
    // The single request the server sees shows that both were ignored.
    QObject::connect(&control, &dl::DownLoadControl::RecievedBytes, &control, [&] {
        if (nested++ == 0) {
            control.setURL(server.url("/other"));
            control.GetFileInformation();
            control.DLResume();
        }
    });
    log.clear();
    control.DownLoad();
    EXPECT_EQ(readFile(target), body);
    EXPECT_EQ(log.milestones(), QStringList{kOpened.arg(target)} + kFinished);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(DownLoadControl, DestroyingTheControlWhileItWaitsEndsTheCall) {
    ScriptedHttpServer server([](const std::string &) -> Answer {
        return {{response("HTTP/1.1 200 OK", "late"), 300}};
    });
    // The control is created on the heap so that a timer can delete it while GetFileInformation
    // waits 300 ms for the headers.
    auto *doomed = new dl::DownLoadControl;
    QStringList events;
    QObject::connect(doomed, &dl::DownLoadControl::StatusChange, [&](const QString &s) { events << s; });
    doomed->setURL(server.url("/data.bin"));
    QTimer::singleShot(50, [doomed] { delete doomed; });
    doomed->GetFileInformation();
    // Only the first status arrives, which shows the call raises nothing further once the control
    // is gone.
    EXPECT_EQ(events, QStringList{QStringLiteral("Initiating Connection.")});
}

TEST_F(DownLoadControl, PropertiesNotifyAndPersistWithoutTheirDefaults) {
    EXPECT_EQ(control.CHUNK(), 1024);
    const dl::DownLoadControl fresh;
    EXPECT_EQ(fresh.URL(), dl::DownLoadControl::defaultURL());
    EXPECT_EQ(fresh.SaveLocation(), dl::DownLoadControl::defaultSaveLocation());
    EXPECT_TRUE(fresh.SaveLocation().endsWith(QLatin1String("/file1.tmp")));
    EXPECT_FALSE(fresh.KeepType() || fresh.OnlineCheck() || fresh.PromptOverwrite() || fresh.InDL() ||
                 fresh.ResumeSupported() || fresh.CPause() || fresh.CCancel() || fresh.Connected() ||
                 fresh.FileExists());
    EXPECT_EQ(fresh.FileSize(), 0);
    EXPECT_EQ(fresh.ROLLBACK(), 0);

    QStringList changed;
    QObject::connect(&control, &dl::DownLoadControl::propertyChanged,
                     [&](const QString &n) { changed << n; });
    control.setURL(QStringLiteral("http://host/a.zip"));
    control.setCHUNK(2048);
    control.setKeepType(true);
    control.setOnlineCheck(false);
    control.setPromptOverwrite(false);
    control.setROLLBACK(5);
    // Setting a property to its default value still notifies. propertyChanged therefore fires once
    // for each setter, in call order, with the URL reported as "Url".
    control.setSaveLocation(dl::DownLoadControl::defaultSaveLocation());
    EXPECT_EQ(changed,
              (QStringList{QStringLiteral("Url"), QStringLiteral("CHUNK"), QStringLiteral("KeepType"),
                           QStringLiteral("OnlineCheck"), QStringLiteral("PromptOverwrite"),
                           QStringLiteral("ROLLBACK"), QStringLiteral("SaveLocation")}));

    QSettings settings(path(QStringLiteral("bag.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("dl1/OnlineCheck"), true); // a stale value, now back at its default
    dl::SettingsPropertyBag bag(settings, QStringLiteral("dl1"));
    control.writeProperties(bag);
    settings.beginGroup(QStringLiteral("dl1"));
    // Only values that differ from the defaults are written, and the stale OnlineCheck key is
    // removed, which leaves CHUNK, KeepType and URL.
    EXPECT_EQ(settings.childKeys(),
              (QStringList{QStringLiteral("CHUNK"), QStringLiteral("KeepType"), QStringLiteral("URL")}));
    settings.endGroup();
    settings.sync();

    QSettings reread(path(QStringLiteral("bag.ini")), QSettings::IniFormat);
    dl::DownLoadControl restored;
    dl::SettingsPropertyBag rebag(reread, QStringLiteral("dl1"));
    restored.readProperties(rebag);
    EXPECT_EQ(restored.URL(), QStringLiteral("http://host/a.zip"));
    EXPECT_EQ(restored.CHUNK(), 2048);
    EXPECT_TRUE(restored.KeepType());
    EXPECT_EQ(restored.SaveLocation(), dl::DownLoadControl::defaultSaveLocation());
    EXPECT_EQ(restored.ROLLBACK(), 0); // not stored

    // An unparsable CHUNK falls back to the default of 1024 when read.
    reread.setValue(QStringLiteral("dl1/CHUNK"), QStringLiteral("lots"));
    restored.readProperties(rebag);
    EXPECT_EQ(restored.CHUNK(), 1024);
}

TEST(SystemConnectionQuery, CountsAConfiguredProxy) {
    const dl::SystemConnectionQuery query;
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("proxy.invalid"), 3128));
    const bool withProxy = query.query().flags & dl::Connectivity::Proxy;
    // The proxy is reset to NoProxy before the assertion, so a failure cannot leave it set for
    // later tests.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    EXPECT_TRUE(withProxy);
}
