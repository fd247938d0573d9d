#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <utility>

#include "core/Fetcher.h"
#include "shared/Processes.h"
#include "support/AccessLog.h"
#include "support/TestCertificates.h"

using namespace Qt::StringLiterals;

class QTcpServer;
class QWidget;
class QTcpSocket;

// A game folder with the updater's folder below it, in a temporary folder that also holds a folder
// outside the game.
class GameFolder {
public:
    explicit GameFolder(const QByteArray& verTxt = "Please do not remove this line......\r\n1.0\r\n");
    // The same below parent, which must exist.
    GameFolder(const QByteArray& verTxt, const QString& parent);

    QString root() const { return m_dir.path(); }
    QString game() const { return m_dir.path() + u"/game"_s; }
    QString app() const { return game() + u"/update"_s; }
    QString outside() const { return m_dir.path() + u"/outside"_s; }
    // The updater's folder as the bytes the updater is given.
    QByteArray appPath() const;
    // The updater's staging folder, named as the updater names it.
    QString staging() const;

    // Paths are relative to the temporary folder; folders are made as needed.
    void write(const QString& path, const QByteArray& bytes) const;
    QByteArray read(const QString& path) const;
    // Every file below the temporary folder, path and bytes.
    QMap<QString, QByteArray> snapshot() const;

private:
    QTemporaryDir m_dir;
};

// A tmpfs of its own size mounted on a folder while this lives, for a disk that fills up. Needs root.
class TmpfsMount {
public:
    TmpfsMount() = default;
    ~TmpfsMount() { unmount(); }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    // Mounts a tmpfs of size ("1m", "64k") on the existing folder; why not when it fails.
    QString mount(const QString& folder, const QString& size);
    void unmount();
    // Bytes the file system has left.
    qint64 bytesFree() const;

private:
    QString m_folder;
};

// The lowercase hex SHA-256 of bytes, as patch names carry it.
QByteArray sha256Hex(const QByteArray& bytes);

// Writes bytes to an absolute path, making folders as needed.
void writeFileAt(const QString& path, const QByteArray& bytes);

// The same for a path given as the file system's bytes, never decoded.
void writeBytesAt(const QByteArray& path, const QByteArray& bytes);
// The bytes of the file at the path's bytes; "<missing>" when it cannot be read.
QByteArray readBytesAt(const QByteArray& path);
// Every file below the folder at the path's bytes: its path relative to the folder, as bytes, and its bytes.
QMap<QByteArray, QByteArray> byteSnapshot(const QByteArray& folder);
// The names in the folder at the path's bytes, sorted.
QList<QByteArray> byteEntries(const QByteArray& folder);
// Removes the folder at the path's bytes with everything below it; QTemporaryDir decodes the names it
// removes, and so cannot remove names that are not UTF-8.
void removeByteTree(const QByteArray& folder);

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

// The head of an Ok response whose body is length bytes, the connection closed after it.
QByteArray okHead(qint64 length);

// A loopback HTTP server for what nginx does not do: per path it sends a head of raw response bytes,
// then either holds the connection, closes it, or sends a rest once released.
class RawHttpServer : public QObject {
public:
    enum class After { Close, Hold };
    RawHttpServer();

    void route(const QByteArray& path, const QByteArray& head, After after, const QByteArray& rest = {});
    // Ok response with the body, then close.
    void serve(const QByteArray& path, const QByteArray& body);
    void releaseRest();
    quint16 port() const;
    QString address() const { return u"127.0.0.1:%1"_s.arg(port()); }
    QList<QByteArray> requests;

private:
    struct Route {
        QByteArray head;
        After after;
        QByteArray rest;
    };
    void answer(QTcpSocket* socket);

    QTcpServer* m_server;
    QMap<QByteArray, Route> m_routes;
    QList<QTcpSocket*> m_held;
};

// The control of the window with that object name; the test stops when there is none.
template <typename Control> Control* control(const QWidget& window, const QString& name)
{
    Control* found = window.findChild<Control*>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

// A sink that keeps the body in memory, as a staged copy would on the disk: a begin at offset 0 drops
// what it holds. failAfter bytes written, its writes fail.
class MemorySink : public BodySink {
public:
    bool begin(const BodyStart& start) override
    {
        starts.append(start);
        bytes.truncate(start.offset);
        return !failBegin;
    }
    bool write(QByteArrayView data) override
    {
        if (failAfter >= 0 && bytes.size() + data.size() > failAfter)
            return false;
        bytes.append(data);
        return true;
    }
    QString error() const override { return u"cannot write"_s; }

    QByteArray bytes;
    QList<BodyStart> starts;
    qint64 failAfter = -1;
    bool failBegin = false;
};

// Runs one fetch to its end on the event loop and gives its result; a fetch that never reports within
// timeoutMs fails the wait with the error "no report".
FetchResult fetchNow(Fetcher& fetcher, const QUrl& url, BodySink* sink = nullptr,
    const Fetcher::Progress& progress = {}, int timeoutMs = 60000);
FetchResult fetchNow(Fetcher& fetcher, const Fetcher::Request& request, int timeoutMs = 60000);
