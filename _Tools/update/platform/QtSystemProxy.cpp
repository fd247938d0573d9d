#include "platform/QtSystemProxy.h"

#include <QNetworkProxyFactory>

ProxyRoute qtSystemProxy(const QUrl& url)
{
    // An empty list from the query yields a default-constructed QNetworkProxy, whose DefaultProxy
    // type goes to the default branch.
    const QNetworkProxy proxy = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url)).value(0);
    ProxyRoute route;
    const QByteArray address = hostForUrl(proxy.hostName()) + ':' + QByteArray::number(proxy.port());
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        route.url = "http://" + address;
        break;
    case QNetworkProxy::Socks5Proxy:
        // The proxy resolves the host name, as it does for a tunnel.
        route.url = "socks5h://" + address;
        break;
    default:
        return route;
    }
    route.user = proxy.user().toUtf8();
    route.password = proxy.password().toUtf8();
    return route;
}
