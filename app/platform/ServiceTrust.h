#pragma once

#include <QList>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QUrl>

class QNetworkRequest;

namespace radirivo {

class Dialogs;

// Which certificates the program trusts on its way to its web service. Every
// request starts from the system's store. A clinic that runs its service under
// a certificate authority of its own names that authority in a CA file, which
// is trusted as well, but only for the service's own scheme, host and port: an
// authority named for one service is not asked to vouch for every site an
// article links to, where whoever holds its key could otherwise stand in.
class ServiceTrust {
public:
    // The program's one instance, which every channel to the service applies.
    static ServiceTrust &program();

    void setService(const QUrl &serviceBase) { service_ = serviceBase; }
    QUrl service() const { return service_; }

    // The certificates of a PEM file, added to the system's store. False, with
    // why, when the file cannot be read or holds no certificate; the trust is
    // then the system's store alone.
    bool loadAuthorities(const QString &caFile, QString *why);
    void setAuthorities(const QList<QSslCertificate> &authorities);
    QList<QSslCertificate> authorities() const { return authorities_; }

    // url goes to the service's scheme, host and port.
    bool reachesService(const QUrl &url) const;
    // The TLS settings for a request to url: Qt's defaults, and for the service
    // with extra authorities, the system's store and those authorities.
    QSslConfiguration configurationFor(const QUrl &url) const;
    void apply(QNetworkRequest &request) const;

    // For a browser engine that checks certificates against a store of its own:
    // whether the certificate a server at url presented (the first of chain)
    // leads up to one of the service's authorities, is in date and names url's
    // host. Nothing else the server sent is believed, so a chain that ends at
    // an authority of its own making is refused.
    bool vouchesFor(const QUrl &url, const QList<QSslCertificate> &chain) const;

    // What the user is told when a secure connection to url failed: the address
    // (never its path or query, which may carry a password) and what is wrong
    // with the certificate, or the handshake's own error when none was named.
    QString describeFailure(const QUrl &url, const QList<QSslError> &errors, const QString &errorText) const;

private:
    QUrl service_;
    QList<QSslCertificate> authorities_;
};

// Tells the user about certificate problems, each text once a run: requests in
// the background meet the same problem on every attempt, and a box each time
// would bury the program. A window that answers its user's own action says the
// problem itself and marks it said.
class CertificateNotice {
public:
    static CertificateNotice &program();

    // Where the boxes go; without them, to the log.
    void setDialogs(Dialogs *dialogs) { dialogs_ = dialogs; }
    // The box opens once the running event handler has returned, so that no
    // box holds up the network code that found the problem.
    void sayOnce(const QString &text);
    void markSaid(const QString &text) { said_.insert(text); }
    void forget() { said_.clear(); }

private:
    Dialogs *dialogs_ = nullptr;
    QSet<QString> said_;
};

} // namespace radirivo
