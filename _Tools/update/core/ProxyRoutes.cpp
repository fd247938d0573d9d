/*
 * set reads the run's connection, the proxy the window names, all_proxy and no_proxy once into
 * fields. routeFor then picks a route for each URL from them, asking the system callback first in
 * System mode.
 */
#include "core/ProxyRoutes.h"

#include "core/NetworkEnvironment.h"

namespace {

// The lowercase name wins, and an empty value counts as unset.
QByteArray environment(const char* lower, const char* upper)
{
    const QByteArray value = qgetenv(lower);
    return value.isEmpty() ? qgetenv(upper) : value;
}

}

QByteArray hostForUrl(const QString& host)
{
    // A colon can only appear in an IPv6 address here, so "::1" becomes "[::1]".
    return host.contains(QLatin1Char(':')) ? '[' + host.toLatin1() + ']' : host.toLatin1();
}

ProxyRoute allProxyRoute(const QByteArray& value)
{
    if (value.isEmpty())
        return {};
    const QUrl proxy(QString::fromUtf8(value));
    const QString scheme = proxy.scheme().toLower();
    const bool http = scheme == QLatin1String("http");
    const bool socks = scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h")
        || scheme == QLatin1String("socks");
    if ((!http && !socks) || proxy.host().isEmpty())
        return {};
    ProxyRoute route;
    route.url = (http ? "http://" : "socks5h://") + hostForUrl(proxy.host()) + ':'
        + QByteArray::number(quint16(proxy.port(http ? 80 : 1080)));
    route.user = proxy.userName(QUrl::FullyDecoded).toUtf8();
    route.password = proxy.password(QUrl::FullyDecoded).toUtf8();
    return route;
}

ProxyRoutes::ProxyRoutes(SystemProxy system)
    : m_system(std::move(system))
{
}

void ProxyRoutes::set(Fetcher::Connection connection, const QString& proxyHost, const QString& proxyPort)
{
    // Every field is reset so that no setting from an earlier run carries over.
    m_connection = connection;
    m_named = {};
    m_unusable.clear();
    m_allProxy = {};
    m_noProxy.clear();
    if (connection == Fetcher::Connection::Proxy) {
        bool ok = false;
        const quint16 port = proxyPort.toUShort(&ok);
        const QString host = proxyHost.trimmed();
        // A "/" or "@" in the host would change the URL built below, for example by adding a path
        // or user information.
        if (!ok || port == 0 || host.isEmpty() || host.contains(QLatin1Char('/'))
            || host.contains(QLatin1Char('@')))
            m_unusable = QStringLiteral("the proxy host or port is not usable");
        else
            m_named.url = "http://" + hostForUrl(host) + ':' + QByteArray::number(port);
    }
    if (connection == Fetcher::Connection::System) {
        // all_proxy, which the system's proxy settings do not read, for the addresses they send direct.
        m_allProxy = allProxyRoute(environment("all_proxy", "ALL_PROXY"));
        m_noProxy = environment("no_proxy", "NO_PROXY");
    }
}

ProxyRoute ProxyRoutes::routeFor(const QUrl& url) const
{
    switch (m_connection) {
    case Fetcher::Connection::Direct:
        return {};
    case Fetcher::Connection::Proxy:
        return m_named;
    case Fetcher::Connection::System:
        break;
    }
    // all_proxy is used only when the system names no proxy and the host is not listed in
    // no_proxy. An unset callback counts as naming none.
    ProxyRoute route = m_system ? m_system(url) : ProxyRoute {};
    if (route.url.isEmpty() && !bypassesProxy(url.host(), m_noProxy))
        route = m_allProxy;
    return route;
}
