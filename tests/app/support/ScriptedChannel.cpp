#include "support/ScriptedChannel.h"

namespace radirivo::test {

void ScriptedChannel::navigate(const QUrl &url) {
    // A new request abandons the page of the one before.
    page_.reset();
    requests.append(url);
    if (onNavigate)
        onNavigate(url);
}

void ScriptedChannel::deliver(const QString &bodyText) {
    page_ = bodyText;
    emit documentComplete(requests.isEmpty() ? QUrl() : requests.last());
}

} // namespace radirivo::test
