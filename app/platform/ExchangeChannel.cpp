#include "platform/ExchangeChannel.h"

#include "platform/HtmlText.h"
#include "platform/ServiceTrust.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace radirivo {

namespace {

class ProgramCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    void clear() { setAllCookies({}); }
};

QPointer<ProgramCookieJar> programJar;

} // namespace

ExchangeChannel::ExchangeChannel(QObject *parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)) {
    QNetworkCookieJar &jar = cookieJar();
    QObject *owner = jar.parent();
    manager_->setCookieJar(&jar);
    // A manager adopts the jar it is given; the jar outlives every channel.
    jar.setParent(owner);
}

ExchangeChannel::~ExchangeChannel() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

QNetworkCookieJar &ExchangeChannel::cookieJar() {
    if (!programJar)
        programJar = new ProgramCookieJar(QCoreApplication::instance());
    return *programJar;
}

void ExchangeChannel::clearCookies() {
    if (programJar)
        programJar->clear();
}

QNetworkRequest ExchangeChannel::prepare(const QUrl &url) {
    if (reply_) {
        // The abandoned request reports nothing: its page can no longer be read.
        QNetworkReply *old = reply_;
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    page_.reset();
    failed_ = false;
    sslErrors_.clear();
    certificateProblem_.reset();
    body_.clear();
    url_ = url;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    ServiceTrust::program().apply(request);
    return request;
}

void ExchangeChannel::navigate(const QUrl &url) {
    watch(manager_->get(prepare(url)));
}

void ExchangeChannel::post(const QUrl &url, const QByteArray &formBody) {
    QNetworkRequest request = prepare(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    watch(manager_->post(request, formBody));
}

void ExchangeChannel::watch(QNetworkReply *reply) {
    reply_ = reply;
    // The body is taken as it arrives, so that a reply over the limit is dropped
    // before it is held whole.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > maxReplyBytes)
            refuse(reply);
    });
    // Never ignored: the reply then fails, and finished() says why.
    connect(reply, &QNetworkReply::sslErrors, this,
            [this](const QList<QSslError> &errors) { sslErrors_ = errors; });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { take(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

std::optional<QString> ExchangeChannel::readReply() const {
    return page_;
}

bool ExchangeChannel::take(QNetworkReply *reply) {
    body_ += reply->read(maxReplyBytes + 1 - body_.size());
    if (body_.size() <= maxReplyBytes)
        return true;
    refuse(reply);
    return false;
}

void ExchangeChannel::refuse(QNetworkReply *reply) {
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    reply_.clear();
    body_.clear();
    page_ = QString();
    failed_ = true;
    emit documentComplete(url_);
}

void ExchangeChannel::finished(QNetworkReply *reply) {
    reply->deleteLater();
    if (reply != reply_)
        return;
    if (!take(reply))
        return;
    reply_.clear();
    // A failed request, including an error status from the service, is a page
    // without text: it matches no reply the windows know.
    failed_ = reply->error() != QNetworkReply::NoError;
    page_ = failed_ ? QString() : RenderBodyText(body_, reply->rawHeader("Content-Type"));
    body_.clear();
    if (reply->error() == QNetworkReply::SslHandshakeFailedError || !sslErrors_.isEmpty()) {
        certificateProblem_ =
            ServiceTrust::program().describeFailure(reply->url(), sslErrors_, reply->errorString());
        if (saysCertificateProblems_)
            CertificateNotice::program().sayOnce(*certificateProblem_);
    }
    emit documentComplete(url_);
}

} // namespace radirivo
