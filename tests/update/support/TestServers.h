#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <utility>

#include "support/AccessLog.h"
#include "support/TestCertificates.h"

using namespace Qt::StringLiterals;

// Real servers and proxies, each started by the test on a free loopback port in a folder of its own.

// nginx on a free loopback port, serving root() and answering proxy-form requests for any host. Each line
// of its access log is in accessLogFormat. With TLS, a second listener speaks https and HTTP/2 with a
// certificate of TestCertificates.
class NginxServer {
public:
    struct Options {
        // Inside each server block that serves root().
        QByteArray extraConfig {};
        // Location blocks in each server block that serves root(): the match ("= /a.bin", "/data/") and
        // its directives ("limit_rate 64k;").
        QList<std::pair<QByteArray, QByteArray>> locations {};
        // A listener on tlsPort() for https, with HTTP/2.
        bool tls = false;
        // The plain listener answers every request with 301 to the same host, path and query on tlsPort().
        bool plainRedirectsToTls = false;
        TestCertificates::Kind certificate = TestCertificates::Kind::Trusted;
        // The certificates to use; without them the server makes its own, also naming extraNames.
        TestCertificates* certificates = nullptr;
        QStringList extraNames {};
    };

    NginxServer();
    ~NginxServer();

    QString root() const { return m_dir.path() + u"/www"_s; }
    // extraConfig goes inside the server block.
    bool start(const QByteArray& extraConfig = {});
    // false with the reason in the test's output when openssl or nginx fails.
    bool start(const Options& options);
    void stop();
    quint16 port() const { return m_port; }
    QString address() const { return u"127.0.0.1:%1"_s.arg(m_port); }
    // The https listener's port and address, 0 and empty without TLS.
    quint16 tlsPort() const { return m_tlsPort; }
    QString tlsAddress() const { return m_tlsPort ? u"127.0.0.1:%1"_s.arg(m_tlsPort) : QString(); }
    // The CA that signed the Trusted certificate of the last start with TLS: what SSL_CERT_FILE names.
    QString caFile() const;
    QByteArray accessLog() const;
    QList<AccessRecord> accessRecords() const { return parseAccessLog(accessLog()); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    std::unique_ptr<TestCertificates> m_ownCertificates;
    TestCertificates* m_certificates = nullptr;
};

// squid as a forward proxy on a free loopback port, in a folder of its own; nothing is cached. Plain
// requests go to the origin's plain listener whatever their host; CONNECT is allowed to the origin's
// tlsPort() only, the host named 127.0.0.1, localhost, one of the build's update host names or an extra
// name (squid's own hosts file points them at 127.0.0.1).
class SquidProxy {
public:
    struct Options {
        // Basic authentication for this user and password when the user is not empty.
        QString user {};
        QString password {};
        QStringList extraNames {};
    };

    SquidProxy();
    ~SquidProxy();

    bool start(const NginxServer& origin);
    bool start(const NginxServer& origin, const Options& options);
    void stop();
    quint16 port() const { return m_port; }
    QString address() const { return u"127.0.0.1:%1"_s.arg(m_port); }
    // The proxy's URL with the user and password of the start, as http_proxy takes it.
    QString url() const;
    // One line per request, squid's native format: "... TCP_DENIED/407 ... GET http://host/path ...",
    // "TCP_TUNNEL/200 ... CONNECT host:port user HIER_DIRECT/127.0.0.1 -",
    // "TCP_MISS/200 ... GET http://host/path user FIRSTUP_PARENT/127.0.0.1 ...".
    QByteArray accessLog() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    Options m_options;
};

// tinyproxy on a free loopback port; every request it forwards is in its log.
class TinyProxy {
public:
    TinyProxy();
    ~TinyProxy();

    bool start();
    void stop();
    quint16 port() const { return m_port; }
    QByteArray log() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// microsocks, a SOCKS5 proxy, on a free loopback port, asking for a user name and password when given;
// each connection it makes for a client is a line of log().
class SocksProxy {
public:
    ~SocksProxy();

    bool start(const QString& user = {}, const QString& password = {});
    quint16 port() const { return m_port; }
    QByteArray log();

private:
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_log;
};
