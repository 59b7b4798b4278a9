#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace radirivo::download {

// The control's HTTP client (its child "I1"): one request at a time, over the
// manager that every control in the process shares. It never waits itself: the
// control yields to the host until activity() says that something arrived.
class InetClient : public QObject {
    Q_OBJECT
public:
    explicit InetClient(QObject *parent = nullptr);
    ~InetClient() override;

    static QNetworkAccessManager &sharedManager();

    QString URL() const { return url_; }
    void setURL(const QString &url) { url_ = url; }
    // The TLS settings of later requests (which authorities are trusted); Qt's
    // defaults while null.
    void setSslConfiguration(const QSslConfiguration &configuration);

    // Sends a GET for URL, with extraHeaders as lines "Name: value" each ended by CRLF.
    // A request still open is dropped first.
    void execute(const QString &extraHeaders = {});
    // A request is open and its response headers have not arrived yet.
    bool stillExecuting() const;
    bool hasRequest() const { return !reply_.isNull(); }

    // The status line and header lines of the response, each ended by CRLF, then an
    // empty line; empty when no response arrived. The status line reads
    // "HTTP/1.1 <code> <reason>": the reply does not tell HTTP/1.0 from 1.1.
    QString headerBlock() const;
    // The value of one response header; empty when absent.
    QString header(const QByteArray &name) const;

    // Body bytes that have arrived and not been read.
    qint64 bytesAvailable() const;
    // Up to maxBytes of the body that has arrived (never waits).
    QByteArray readChunk(qint64 maxBytes);
    // Nothing more will arrive: the body was read to its end, the request failed or
    // there is no request.
    bool atEnd() const;
    // The body arrived whole: the transfer ended without an error and, where the
    // response announced its length, that many bytes were read.
    bool bodyComplete() const;

    // Drops the request; what it buffered is lost.
    void cancel();

signals:
    // Headers, body bytes or the end arrived.
    void activity();
    // The request ended without a secure connection: the certificate's faults
    // (none when the handshake itself failed) and the client's error text.
    void secureConnectionFailed(const QUrl &url, const QList<QSslError> &errors, const QString &errorText);

private:
    QString url_;
    QSslConfiguration sslConfiguration_;
    QList<QSslError> sslErrors_;
    QPointer<QNetworkReply> reply_;
    qint64 bytesRead_ = 0;
};

} // namespace radirivo::download
