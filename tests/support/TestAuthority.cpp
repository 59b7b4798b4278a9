/*
 * Builds a throwaway certificate authority by running the openssl command. The constructor makes a
 * self-signed CA certificate and key in a temporary folder, and issue() makes a key and signing
 * request for each server certificate, then signs it with that CA. Each openssl failure is a
 * non-fatal test failure, so a test carries on with files that may be missing.
 */
#include "support/TestAuthority.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace radirivo::test {

namespace {

// Elliptic-curve keys: made at once, where RSA keys would cost each test seconds.
const QStringList newKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

TestAuthority::TestAuthority() {
    EXPECT_TRUE(folder_.isValid());
    EXPECT_TRUE(openssl(
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey +
        QStringList{QStringLiteral("-keyout"), folder_.filePath(QStringLiteral("ca.key")),
                    QStringLiteral("-out"), caFile(), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=radirivo test authority"),
                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                    QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}));
}

TestAuthority::ServerFiles TestAuthority::issue(const QStringList &altNames, int days) {
    // The counter numbers each issue's files, so repeated calls never overwrite earlier
    // certificates; the first call writes server1.pem and server1.key.
    const QString stem = folder_.filePath(QStringLiteral("server%1").arg(++issued_));
    ServerFiles files{stem + QStringLiteral(".pem"), stem + QStringLiteral(".key")};
    const QString extensions = stem + QStringLiteral(".ext");
    QFile ext(extensions);
    EXPECT_TRUE(ext.open(QIODevice::WriteOnly));
    // The subjectAltName and serverAuth usage come only from this extension file, which the
    // signing step below reads through -extfile.
    ext.write("subjectAltName=" + altNames.join(QLatin1Char(',')).toUtf8() +
              "\nextendedKeyUsage=serverAuth\n");
    ext.close();
    EXPECT_TRUE(openssl(QStringList{QStringLiteral("req")} + newKey +
                        QStringList{QStringLiteral("-keyout"), files.key, QStringLiteral("-out"),
                                    stem + QStringLiteral(".csr"), QStringLiteral("-subj"),
                                    QStringLiteral("/CN=radirivo test server")}));
    // A negative days count, as the header allows, gives a certificate that has already expired.
    EXPECT_TRUE(
        openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                 stem + QStringLiteral(".csr"), QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"),
                 folder_.filePath(QStringLiteral("ca.key")), QStringLiteral("-CAcreateserial"),
                 QStringLiteral("-out"), files.certificate, QStringLiteral("-days"), QString::number(days),
                 QStringLiteral("-extfile"), extensions}));
    return files;
}

bool TestAuthority::openssl(const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // Output and errors share one channel so the failure message shows openssl's own words; a run
    // longer than 30 seconds, a crash or a nonzero exit all count as failure.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                      << process.readAll().toStdString() << process.errorString().toStdString();
        return false;
    }
    return true;
}

} // namespace radirivo::test
