// The program's trust on its way to the service: the system's store, plus a CA
// file's authorities for the service's own address, and certificate faults
// told to the user rather than passed over.
#include "platform/ServiceTrust.h"
#include "platform/ExchangeChannel.h"
#include "support/EventWait.h"
#include "support/HttpsPageServer.h"
#include "support/ScriptedDialogs.h"
#include "support/TestAuthority.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace radirivo::test {
namespace {

// Runs url to its end on a fresh channel.
struct Exchange {
    // The reply text read after completion; value_or in the tests shows when there is none.
    std::optional<QString> page;
    bool failed = false;
    std::optional<QString> problem;
    // Stays -1 until documentComplete fires, which is also what ends the wait.
    qsizetype boxesAtCompletion = -1; // what the user had been shown when the page completed
};
// Each call uses a fresh ExchangeChannel, so nothing carries over between exchanges. The
// completion handler records how many boxes had been shown at that moment, which tells whether a
// notice appeared inside the exchange or only afterwards.
Exchange exchange(const QUrl &url, const ScriptedDialogs &dialogs) {
    ExchangeChannel channel;
    Exchange result;
    QObject::connect(&channel, &ExchangeChannel::documentComplete,
                     [&] { result.boxesAtCompletion = dialogs.boxes.size(); });
    channel.navigate(url);
    // EXPECT rather than ASSERT, so a timeout is reported and the channel's state is still read
    // back.
    EXPECT_TRUE(waitForEvents([&] { return result.boxesAtCompletion >= 0; })) << url.toString().toStdString();
    result.page = channel.readReply();
    result.failed = channel.failed();
    result.problem = channel.certificateProblem();
    return result;
}

} // namespace

// One authority, servers with certificates it issued, and the program's trust
// and notice put back as they were after each test.
class ServiceTrustExchange : public ::testing::Test {
protected:
    // CertificateNotice and ServiceTrust are program-wide objects; the notice is cleared and given
    // the scripted dialogs, so boxes are recorded instead of shown.
    void SetUp() override {
        CertificateNotice::program().forget();
        CertificateNotice::program().setDialogs(&dialogs);
    }
    // Detaching the dialogs and clearing service and authorities keeps one test's trust from
    // reaching the next.
    void TearDown() override {
        CertificateNotice::program().setDialogs(nullptr);
        CertificateNotice::program().forget();
        ServiceTrust::program().setService({});
        ServiceTrust::program().setAuthorities({});
    }
    // Sets the service base, then either loads the test authority's CA file or empties the
    // authorities. A failed load ends only this helper, through ASSERT in a void function.
    void trust(const QString &serviceBase, bool withAuthority) {
        ServiceTrust::program().setService(QUrl(serviceBase));
        QString why;
        if (withAuthority)
            ASSERT_TRUE(ServiceTrust::program().loadAuthorities(authority.caFile(), &why))
                << why.toStdString();
        else
            ServiceTrust::program().setAuthorities({});
    }

    TestAuthority authority;
    ScriptedDialogs dialogs;
};

TEST_F(ServiceTrustExchange, TheServiceUnderAPrivateAuthorityAnswersOnceItsCaFileIsTrusted) {
    HttpsPageServer server(
        authority.issue({QStringLiteral("IP:127.0.0.1"), QStringLiteral("DNS:localhost")}));
    server.setPage("/info_Sugar/chklogin.asp", "<html><body>登录成功！</body></html>");
    const QUrl login(server.baseUrl() + QStringLiteral("/info_Sugar/chklogin.asp?USER=demo&PWD=secret"));

    // With the CA file trusted, the login page arrives as rendered body text, with no problem
    // recorded and one request counted.
    trust(server.baseUrl(), true);
    const Exchange trusted = exchange(login, dialogs);
    EXPECT_FALSE(trusted.failed);
    EXPECT_EQ(trusted.page.value_or("<none>"), QStringLiteral("登录成功！"));
    EXPECT_FALSE(trusted.problem);
    EXPECT_EQ(server.requests(), 1);

    // The same service without its authority: the handshake fails before the
    // request, and its password, is sent.
    trust(server.baseUrl(), false);
    const Exchange untrusted = exchange(login, dialogs);
    EXPECT_TRUE(untrusted.failed);
    EXPECT_EQ(untrusted.page.value_or("<none>"), QString());
    ASSERT_TRUE(untrusted.problem);
    // The problem names the service address and the untrusted-authority fault, points to the
    // ca-file setting, and must not echo the password from the query.
    EXPECT_TRUE(untrusted.problem->contains(server.baseUrl())) << untrusted.problem->toStdString();
    EXPECT_TRUE(untrusted.problem->contains(QStringLiteral("不信任的证书机构")));
    EXPECT_TRUE(untrusted.problem->contains(QStringLiteral("ca-file"))) << "the way out is named";
    EXPECT_FALSE(untrusted.problem->contains(QStringLiteral("secret")));
    // The count stays at 1 from the trusted exchange, so the untrusted one never reached the
    // server.
    EXPECT_EQ(server.requests(), 1);

    // Said once, never from inside the network event that found it, however
    // often the background meets it.
    EXPECT_EQ(untrusted.boxesAtCompletion, 0);
    // A third failing exchange runs; once events are drained, two failed exchanges must have left
    // exactly one box, carrying the same text.
    exchange(login, dialogs);
    EXPECT_TRUE(waitForEvents([this] { return !dialogs.boxes.isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.texts(), QStringList{*untrusted.problem});
    EXPECT_EQ(dialogs.last().icon, Dialogs::Icon::Exclamation);
}

TEST_F(ServiceTrustExchange, ACertificateForAnotherNameOrOutOfDateIsRefusedEvenFromTheTrustedAuthority) {
    struct Case {
        const char *what;
        QStringList names;
        int days;
        QString expected;
    };
    const Case cases[] = {
        {"another host",
         {QStringLiteral("DNS:service.invalid")},
         2,
         QStringLiteral("不是为主机名 127.0.0.1 签发的")},
        {"expired", {QStringLiteral("IP:127.0.0.1")}, -1, QStringLiteral("证书已过期")},
    };
    for (const Case &c : cases) {
        HttpsPageServer server(authority.issue(c.names, c.days));
        server.setPage("/", "<body>page</body>");
        trust(server.baseUrl(), true);
        const Exchange result = exchange(QUrl(server.baseUrl() + QStringLiteral("/")), dialogs);
        EXPECT_TRUE(result.failed) << c.what;
        ASSERT_TRUE(result.problem) << c.what;
        EXPECT_TRUE(result.problem->contains(c.expected)) << c.what << ": " << result.problem->toStdString();
        EXPECT_TRUE(result.problem->contains(server.baseUrl())) << c.what;
        // No request is counted, because the handshake fails first, even though the authority is
        // trusted.
        EXPECT_EQ(server.requests(), 0) << c.what;
    }
}

// An https address that leads to a service speaking plain HTTP names no
// certificate fault, yet fails the handshake: said all the same.
TEST_F(ServiceTrustExchange, AnHttpsAddressOfAPlainHttpServiceIsAFailedHandshakeSaidWithTheAddress) {
    // A plain TCP server that answers anything with an HTTP 400 and closes, so the TLS client gets
    // bytes that are not a handshake.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    QObject::connect(&plain, &QTcpServer::newConnection, [&plain] {
        while (QTcpSocket *s = plain.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                s->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    // An https address on the plain server's port, trusted with the CA file, so only the protocol
    // is wrong.
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(plain.serverPort());
    trust(base, true);
    const Exchange result = exchange(QUrl(base + QStringLiteral("/info_Sugar/f_GetVersion.asp")), dialogs);
    EXPECT_TRUE(result.failed);
    ASSERT_TRUE(result.problem);
    EXPECT_TRUE(result.problem->startsWith(QStringLiteral("无法安全连接服务器 %1：").arg(base)))
        << result.problem->toStdString();
    // Even with no certificate fault named, the user still gets exactly one box.
    EXPECT_TRUE(waitForEvents([this] { return dialogs.boxes.size() == 1; }));
}

TEST_F(ServiceTrustExchange, AChannelThatLeavesTheProblemToItsWindowSaysNothing) {
    HttpsPageServer server(authority.issue({QStringLiteral("IP:127.0.0.1")}));
    trust(server.baseUrl(), false);
    ExchangeChannel channel;
    // With saying turned off, the channel still records the problem, but no box may appear; events
    // are drained after completion so a deferred box would have had its chance.
    channel.setSaysCertificateProblems(false);
    bool done = false;
    QObject::connect(&channel, &ExchangeChannel::documentComplete, [&done] { done = true; });
    channel.navigate(QUrl(server.baseUrl() + QStringLiteral("/")));
    ASSERT_TRUE(waitForEvents([&done] { return done; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(channel.certificateProblem());
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

// configurationFor gives the whole system store for any address, and adds the CA file's authority
// only for the service's scheme, host and port. The host matches without regard to case, as the
// upper-case request shows. The default port, another port, plain http and another host all go
// without it.
TEST(ServiceTrust, TheCaFileAddsToTheSystemStoreAndOnlyForTheServiceAddress) {
    TestAuthority authority;
    ServiceTrust trust;
    trust.setService(QUrl(QStringLiteral("https://clinic.example:8443/radirivo")));
    QString why;
    ASSERT_TRUE(trust.loadAuthorities(authority.caFile(), &why)) << why.toStdString();
    ASSERT_EQ(trust.authorities().size(), 1);
    const QSslCertificate added = trust.authorities().front();

    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    // The test needs the machine to have a system CA store to compare against.
    ASSERT_FALSE(system.isEmpty()) << "ca-certificates gives the machine a store";
    const QList<QSslCertificate> forService =
        trust.configurationFor(QUrl(QStringLiteral("https://CLINIC.example:8443/info_Sugar/x.asp")))
            .caCertificates();
    EXPECT_TRUE(forService.contains(added));
    EXPECT_TRUE(forService.contains(system.front()));
    EXPECT_TRUE(forService.contains(system.back()));

    for (const char *other : {"https://clinic.example/", "https://clinic.example:9443/",
                              "http://clinic.example:8443/", "https://www.example.org:8443/"}) {
        EXPECT_FALSE(
            trust.configurationFor(QUrl(QString::fromLatin1(other))).caCertificates().contains(added))
            << other;
    }
}

// What a browser engine with a store of its own is told about the service's
// certificate: only what leads from the server's own certificate to the CA
// file's authority, in date and for the host, and nothing a server adds.
TEST(ServiceTrust, VouchesOnlyForTheServiceCertificateItsAuthorityIssued) {
    TestAuthority authority;
    TestAuthority impostor;
    ServiceTrust trust;
    const QUrl service(QStringLiteral("https://127.0.0.1:8443/info_sugar/Email/login.asp"));
    trust.setService(service);
    QString why;
    ASSERT_TRUE(trust.loadAuthorities(authority.caFile(), &why)) << why.toStdString();
    // A chain is the server certificate followed by its issuer's CA certificate, as a server would
    // send it.
    const auto chain = [](const TestAuthority::ServerFiles &files, const TestAuthority &issuer) {
        return QSslCertificate::fromPath(files.certificate) + QSslCertificate::fromPath(issuer.caFile());
    };
    const auto good = chain(authority.issue({QStringLiteral("IP:127.0.0.1")}), authority);
    EXPECT_TRUE(trust.vouchesFor(service, good));

    const struct {
        const char *what;
        QUrl url;
        QList<QSslCertificate> chain;
    } refused[] = {
        {"another authority's, sent with it", service,
         chain(impostor.issue({QStringLiteral("IP:127.0.0.1")}), impostor)},
        {"another host's", service,
         chain(authority.issue({QStringLiteral("DNS:service.invalid")}), authority)},
        {"expired", service, chain(authority.issue({QStringLiteral("IP:127.0.0.1")}, -1), authority)},
        {"not the service", QUrl(QStringLiteral("https://127.0.0.1:9443/")), good},
        {"nothing", service, {}},
    };
    for (const auto &c : refused)
        EXPECT_FALSE(trust.vouchesFor(c.url, c.chain)) << c.what;
    trust.setAuthorities({});
    // Once the authorities are emptied, even the good chain is refused.
    EXPECT_FALSE(trust.vouchesFor(service, good)) << "without a CA file";
}

TEST(ServiceTrust, ACaFileThatGivesNoCertificateIsRefusedWithWhy) {
    QTemporaryDir dir;
    const auto write = [&dir](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const struct {
        QString file;
        QString why;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.pem")), QStringLiteral("无法读取")},
        {write(QStringLiteral("empty.pem"), {}), QStringLiteral("没有 PEM 格式的证书")},
        {write(QStringLiteral("text.pem"),
               "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n"),
         QStringLiteral("没有 PEM 格式的证书")},
        {dir.path(), QStringLiteral("文件夹")},
    };
    for (const auto &c : cases) {
        ServiceTrust trust;
        // One null certificate is trusted first, so the test can see that a failed load empties
        // the list.
        trust.setAuthorities({QSslCertificate()});
        QString why;
        EXPECT_FALSE(trust.loadAuthorities(c.file, &why)) << c.file.toStdString();
        EXPECT_TRUE(why.contains(c.why)) << c.file.toStdString() << ": " << why.toStdString();
        EXPECT_TRUE(trust.authorities().isEmpty()) << "what was trusted before is dropped";
    }
}

TEST(ServiceTrust, AFailureNamesTheAddressAndEachFaultOnce) {
    ServiceTrust trust;
    trust.setService(QUrl(QStringLiteral("https://clinic.example")));
    const QUrl request(
        QStringLiteral("https://user:pw@clinic.example/info_Sugar/chklogin.asp?USER=a&PWD=secret#x"));
    // describeFailure takes the request, its SSL errors and the handshake's own text. The message
    // starts with only the scheme and host, leaving out user info, path, query and fragment. It
    // names each fault once, and for the service it points to RADIRIVO_CA_FILE.
    const QString text = trust.describeFailure(
        request,
        {QSslError(QSslError::CertificateExpired), QSslError(QSslError::HostNameMismatch),
         QSslError(QSslError::UnableToGetLocalIssuerCertificate), QSslError(QSslError::CertificateUntrusted)},
        QStringLiteral("SSL handshake failed"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("无法安全连接服务器 https://clinic.example：")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("secret")) || text.contains(QStringLiteral("pw@")) ||
                 text.contains(QStringLiteral("chklogin")));
    EXPECT_TRUE(text.contains(QStringLiteral("已过期")));
    EXPECT_TRUE(text.contains(QStringLiteral("clinic.example 签发")));
    // Both the missing local issuer and the untrusted certificate come down to the same untrusted
    // authority, so the phrase appears once.
    EXPECT_EQ(text.count(QStringLiteral("不信任的证书机构")), 1) << "two errors, one fault";
    EXPECT_TRUE(text.contains(QStringLiteral("RADIRIVO_CA_FILE")));

    // Another site: no advice about the service's CA file; a handshake that
    // named no certificate fault gives its own text.
    const QString elsewhere = trust.describeFailure(QUrl(QStringLiteral("https://news.example/a")), {},
                                                    QStringLiteral("wrong version number"));
    // With no SSL errors, the handshake's own text follows the address and ends the sentence with
    // "。".
    EXPECT_EQ(elsewhere, QStringLiteral("无法安全连接服务器 https://news.example：wrong version number。"));
}

} // namespace radirivo::test
