#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

class QIODevice;

struct FetchResult {
    enum class Status {
        Ok, // the whole body arrived with a 2xx status
        Failed, // no connection, an error status, a stall, a cut or short transfer
        SinkFailed, // the body could not be written where it was to go
    };
    Status status = Status::Failed;
    QByteArray body; // the body, when no sink was given
    qint64 bytes = 0;
    QString error;

    bool ok() const { return status == Status::Ok; }
};

// The updater's blocking HTTP fetch. While a fetch runs the calling thread keeps handling events other
// than user input, so windows repaint and timers fire, but no click or key reaches a handler.
class Fetcher {
public:
    enum class Connection {
        System, // the system's proxy settings
        Direct, // no proxy
        Proxy, // the HTTP proxy host:port
    };
    using Progress = std::function<void(qint64 received, qint64 total)>;

    virtual ~Fetcher() = default;

    // Holds for every later fetch until set again; the proxy fields count only for Proxy.
    virtual void setConnection(Connection connection, const QString& proxyHost, const QString& proxyPort) = 0;

    // The body of url, byte for byte. With a sink the body is written there as it arrives and not kept.
    virtual FetchResult fetch(const QUrl& url, QIODevice* sink = nullptr, const Progress& progress = {}) = 0;
};
