#include "download/InetClient.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace radirivo::download {

namespace {

// Bytes the reply may hold before the socket stops being read; bounds the memory a
// paused or slow consumer costs, and lets TCP hold the sender back.
constexpr qint64 kReadBuffer = 4 * 1024 * 1024;

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

InetClient::InetClient(QObject *parent) : QObject(parent) {
    setObjectName(QStringLiteral("I1"));
}

InetClient::~InetClient() {
    cancel();
}

QNetworkAccessManager &InetClient::sharedManager() {
    // Owned by the application object, so it goes before Qt does.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

void InetClient::setSslConfiguration(const QSslConfiguration &configuration) {
    if (configuration == sslConfiguration_)
        return;
    sslConfiguration_ = configuration;
    // The manager keeps a connection to a host for its next requests, with the
    // TLS settings it was opened with: new settings must open new connections.
    sharedManager().clearConnectionCache();
}

void InetClient::execute(const QString &extraHeaders) {
    cancel();
    QNetworkRequest request{QUrl(url_)};
    // The bytes as served: a compressed body would not match its Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const auto lines = extraHeaders.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            request.setRawHeader(line.left(colon).trimmed().toLatin1(),
                                 line.mid(colon + 1).trimmed().toLatin1());
    }
    if (!sslConfiguration_.isNull())
        request.setSslConfiguration(sslConfiguration_);
    QNetworkReply *reply = sharedManager().get(request);
    reply->setReadBufferSize(kReadBuffer);
    reply_ = reply;
    bytesRead_ = 0;
    sslErrors_.clear();
    // Never ignored: the request fails, and the host hears why.
    connect(reply, &QNetworkReply::sslErrors, this,
            [this](const QList<QSslError> &errors) { sslErrors_ = errors; });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply->error() == QNetworkReply::SslHandshakeFailedError || !sslErrors_.isEmpty())
            emit secureConnectionFailed(reply->url(), sslErrors_, reply->errorString());
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, &InetClient::activity);
    connect(reply, &QNetworkReply::readyRead, this, &InetClient::activity);
    connect(reply, &QNetworkReply::finished, this, &InetClient::activity);
}

bool InetClient::stillExecuting() const {
    if (!reply_ || reply_->isFinished())
        return false;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A redirect the manager follows is not the answer yet.
    return !status.isValid() || isRedirect(status.toInt());
}

QString InetClient::headerBlock() const {
    if (!reply_)
        return {};
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return {};
    QString block = QStringLiteral("HTTP/1.1 %1 %2\r\n")
                        .arg(status.toInt(), 3, 10, QLatin1Char('0'))
                        .arg(reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    for (const auto &[name, value] : reply_->rawHeaderPairs())
        block += QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value) +
                 QStringLiteral("\r\n");
    return block + QStringLiteral("\r\n");
}

QString InetClient::header(const QByteArray &name) const {
    return reply_ ? QString::fromLatin1(reply_->rawHeader(name)) : QString();
}

qint64 InetClient::bytesAvailable() const {
    return reply_ ? reply_->bytesAvailable() : 0;
}

QByteArray InetClient::readChunk(qint64 maxBytes) {
    if (!reply_ || maxBytes < 1)
        return {};
    QByteArray chunk = reply_->read(qMin(maxBytes, reply_->bytesAvailable()));
    bytesRead_ += chunk.size();
    return chunk;
}

bool InetClient::atEnd() const {
    return !reply_ || (reply_->isFinished() && reply_->bytesAvailable() == 0);
}

bool InetClient::bodyComplete() const {
    if (!reply_ || !reply_->isFinished() || reply_->bytesAvailable() > 0 ||
        reply_->error() != QNetworkReply::NoError)
        return false;
    bool known = false;
    const qint64 announced = reply_->rawHeader("Content-Length").trimmed().toLongLong(&known);
    return !known || announced == bytesRead_;
}

void InetClient::cancel() {
    if (!reply_)
        return;
    QNetworkReply *reply = reply_;
    reply_.clear();
    reply->disconnect(this);
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

} // namespace radirivo::download
