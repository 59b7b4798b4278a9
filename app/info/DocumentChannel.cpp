/*
 * Fetches one web page at a time. navigate checks the address, resets the last result and starts a
 * GET whose readyRead handler collects at most maxDocumentBytes. finished turns those bytes into
 * the decoded document, or into a certificate message, before emitting documentComplete. drop
 * detaches and aborts the outstanding reply for a new address or in the destructor.
 */
#include "info/DocumentChannel.h"

#include "platform/HtmlText.h"
#include "platform/ServiceTrust.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace radirivo {

DocumentChannel::DocumentChannel(QObject *parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)) {}

DocumentChannel::~DocumentChannel() {
    drop();
}

void DocumentChannel::drop() {
    if (!reply_)
        return;
    QNetworkReply *old = reply_;
    // reply_ is cleared and the reply disconnected before abort, because abort emits finished at
    // once and this channel must not take it as the page.
    reply_.clear();
    old->disconnect(this);
    old->abort();
    old->deleteLater();
}

bool DocumentChannel::navigate(const QString &address) {
    const QUrl url = QUrl::fromUserInput(address.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    drop();
    document_.reset();
    received_.clear();
    cut_ = false;
    sslErrors_.clear();
    certificateProblem_.reset();
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    ServiceTrust::program().apply(request);
    QNetworkReply *reply = manager_->get(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::sslErrors, this,
            [this](const QList<QSslError> &errors) { sslErrors_ = errors; });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        // Only what still fits is read. Example: with 100 bytes below the limit already held, at
        // most 100 more are taken, and the transfer is then aborted.
        received_ += reply->read(maxDocumentBytes - received_.size());
        if (received_.size() >= maxDocumentBytes && !cut_) {
            cut_ = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
    return true;
}

void DocumentChannel::finished(QNetworkReply *reply) {
    reply->deleteLater();
    // A reply already superseded by a newer navigate is only deleted.
    if (reply != reply_)
        return;
    reply_.clear();
    // A transfer aborted at the size limit still counts as a page, decoded from the bytes kept.
    if (reply->error() == QNetworkReply::NoError || cut_) {
        received_ += reply->read(maxDocumentBytes - received_.size());
        document_ = DecodeHtmlBytes(received_, reply->rawHeader("Content-Type"));
    } else {
        // A browser's error page, or a server's, carries no title of the article.
        document_ = QString();
        if (reply->error() == QNetworkReply::SslHandshakeFailedError || !sslErrors_.isEmpty())
            certificateProblem_ =
                ServiceTrust::program().describeFailure(reply->url(), sslErrors_, reply->errorString());
    }
    received_.clear();
    emit documentComplete(reply->url());
}

} // namespace radirivo
