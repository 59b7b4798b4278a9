/*
 * Builds a Connectivity answer from the list of network interfaces and the proxy settings. Each
 * usable interface adds the Modem or Lan flag, and a configured proxy adds the Proxy flag.
 */
#include "download/ConnectionQuery.h"

#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QUrl>

namespace radirivo::download {

namespace {

bool proxyConfigured() {
    if (QNetworkProxy::applicationProxy().type() != QNetworkProxy::NoProxy)
        return true;
    // Asks the system which proxy it would use for a sample http address. A result of NoProxy or
    // DefaultProxy does not count as a proxy; any other type does.
    const auto proxies = QNetworkProxyFactory::systemProxyForQuery(
        QNetworkProxyQuery(QUrl(QStringLiteral("http://example.com/"))));
    for (const QNetworkProxy &proxy : proxies)
        if (proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy)
            return true;
    return false;
}

} // namespace

Connectivity SystemConnectionQuery::query() const {
    Connectivity state;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto up = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
        if ((iface.flags() & up) != up || (iface.flags() & QNetworkInterface::IsLoopBack) ||
            iface.addressEntries().isEmpty())
            continue;
        const auto type = iface.type();
        state.flags |= (type == QNetworkInterface::Ppp || type == QNetworkInterface::Slip)
                           ? Connectivity::Modem
                           : Connectivity::Lan;
    }
    // Decided before the proxy flag is added, so a proxy with no usable interface does not make
    // the computer count as connected.
    state.connected = state.flags != 0;
    if (proxyConfigured())
        state.flags |= Connectivity::Proxy;
    return state;
}

} // namespace radirivo::download
