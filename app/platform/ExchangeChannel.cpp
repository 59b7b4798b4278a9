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
    url_ = url;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = manager_->get(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

std::optional<QString> ExchangeChannel::readReply() const {
    return page_;
}

void ExchangeChannel::finished(QNetworkReply *reply) {
    reply->deleteLater();
    if (reply != reply_)
        return;
    reply_.clear();
    // A failed request, including an error status from the service, is a page
    // without text: it matches no reply the windows know.
    if (reply->error() == QNetworkReply::NoError)
        page_ = RenderBodyText(reply->readAll(), reply->rawHeader("Content-Type"));
    else
        page_ = QString();
    emit documentComplete(url_);
}

} // namespace radirivo
