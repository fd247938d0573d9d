#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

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

// nginx on a free loopback port, serving root() and answering proxy-form requests for any host.
class NginxServer {
public:
    NginxServer();
    ~NginxServer();

    QString root() const { return m_dir.path() + u"/www"_s; }
    // extraConfig goes inside the server block.
    bool start(const QByteArray& extraConfig = {});
    void stop();
    quint16 port() const { return m_port; }
    QString address() const { return u"127.0.0.1:%1"_s.arg(m_port); }
    QByteArray accessLog() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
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

quint16 freeLoopbackPort();

// The control of the window with that object name; the test stops when there is none.
template <typename Control> Control* control(const QWidget& window, const QString& name)
{
    Control* found = window.findChild<Control*>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}
