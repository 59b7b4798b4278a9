#pragma once

#include "platform/ExchangeChannel.h"

#include <QList>
#include <functional>

namespace radirivo::test {

// An exchange channel whose pages the test hands over: it records every
// request, and a page is readable once the test delivers it for the latest one.
class ScriptedChannel : public ExchangeChannel {
public:
    using ExchangeChannel::ExchangeChannel;

    void navigate(const QUrl &url) override;
    std::optional<QString> readReply() const override { return page_; }

    // The page of the latest request arrives (the browser's DocumentComplete).
    void deliver(const QString &bodyText);

    QList<QUrl> requests;
    // Told of every request, as a service would be.
    std::function<void(const QUrl &)> onNavigate;

private:
    std::optional<QString> page_;
};

} // namespace radirivo::test
