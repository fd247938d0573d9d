#pragma once

#include "core/Exchange.h"
#include "core/Fetcher.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

// The proxy a fetch goes through, in curl's form; an empty url for none.
struct ProxyRoute {
    QByteArray url;
    QByteArray user;
    QByteArray password;
    bool credentials() const { return !user.isEmpty() || !password.isEmpty(); }
    Exchange::Route route() const { return { !url.isEmpty(), credentials() }; }
};

// A host as an address names it: an IPv6 one in brackets.
QByteArray hostForUrl(const QString& host);

// all_proxy's value (http://, socks5://, socks5h:// or socks://) as a route; none when it names no usable
// proxy. A SOCKS proxy resolves the host name, as it does for a tunnel.
ProxyRoute allProxyRoute(const QByteArray& value);

// Which proxy each fetch of a run goes through: none, the one the window names, or the system's for each
// address with all_proxy for those the system sends direct and no_proxy does not.
class ProxyRoutes {
public:
    // The proxy the system's settings name for an address.
    using SystemProxy = std::function<ProxyRoute(const QUrl& url)>;
    explicit ProxyRoutes(SystemProxy system);

    // The proxies of a run are read once, when its connection is set.
    void set(Fetcher::Connection connection, const QString& proxyHost, const QString& proxyPort);
    // Why the named proxy cannot be used; empty when it can or none is named.
    const QString& unusable() const { return m_unusable; }
    ProxyRoute routeFor(const QUrl& url) const;

private:
    SystemProxy m_system;
    Fetcher::Connection m_connection = Fetcher::Connection::Direct;
    ProxyRoute m_named;
    QString m_unusable;
    ProxyRoute m_allProxy;
    QByteArray m_noProxy;
};
