#include "platform/ExchangeChannel.h"

#include "platform/HtmlText.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace radirivo {

ExchangeChannel::ExchangeChannel(QObject *parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)) {}

ExchangeChannel::~ExchangeChannel() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

void ExchangeChannel::navigate(const QUrl &url) {
    if (reply_) {
        // The abandoned request reports nothing: its page can no longer be read.
        QNetworkReply *old = reply_;
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    page_.reset();
    body_.clear();
    url_ = url;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = manager_->get(request);
    reply_ = reply;
    // The body is taken as it arrives, so that a reply over the limit is dropped
    // before it is held whole.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > maxReplyBytes)
            refuse(reply);
    });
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
    if (reply->error() == QNetworkReply::NoError)
        page_ = RenderBodyText(body_, reply->rawHeader("Content-Type"));
    else
        page_ = QString();
    body_.clear();
    emit documentComplete(url_);
}

} // namespace radirivo
